// zerkiosk-render-bench: the template engine alone. Renders one template in a loop, in process,
// with the page texts of web/ held in memory and handed over as a fresh copy on every render (as
// the embedded store does), so the figure leaves out HTTP and the store's inflation.
//
//   zerkiosk-render-bench --web DIR --context FILE --served FILE --seconds S [--output FILE] NAME
//
// NAME is below DIR/templates; --context names the JSON context, --served the requests the kiosk
// answers, one "METHOD PATH" a line (what the `served` filter tells a page). Prints one line:
//   render-result renders=N seconds=S per_second=R bytes=B
// and with --output writes one rendering there, to compare with another engine's.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "template/locale.hpp"
#include "template/template.hpp"

namespace {

namespace fs = std::filesystem;

struct Options {
  fs::path web;
  fs::path context;
  fs::path served;
  fs::path output;
  double seconds = 0;
  std::string name;
};

constexpr const char* kUsage =
    "usage: zerkiosk-render-bench --web DIR --context FILE --served FILE --seconds S "
    "[--output FILE] NAME\n";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path.string() + ": cannot be read");
  return {std::istreambuf_iterator<char>(in), {}};
}

Options parse_options(int argc, char* argv[]) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (!flag.starts_with("--")) {
      options.name = flag;
      continue;
    }
    if (i + 1 >= argc) throw std::invalid_argument(flag + ": missing value");
    const std::string value = argv[++i];
    if (flag == "--web")
      options.web = value;
    else if (flag == "--context")
      options.context = value;
    else if (flag == "--served")
      options.served = value;
    else if (flag == "--output")
      options.output = value;
    else if (flag == "--seconds")
      options.seconds = std::stod(value);
    else
      throw std::invalid_argument("unknown option " + flag);
  }
  if (options.web.empty() || options.context.empty() || options.served.empty() ||
      options.name.empty() || options.seconds <= 0)
    throw std::invalid_argument(
        "--web, --context, --served, a positive --seconds and NAME are needed");
  return options;
}

// Every template below root, by its name relative to root ("zerova/home.html").
std::map<std::string, std::string> read_templates(const fs::path& root) {
  std::map<std::string, std::string> templates;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      templates.emplace(entry.path().lexically_relative(root).generic_string(),
                        read_file(entry.path()));
  return templates;
}

zk::LocaleCatalogue read_locales(const fs::path& web) {
  zk::LocaleCatalogue catalogue;
  for (std::string_view code : zk::LocaleCodes())
    catalogue.Load(std::string(code), read_file(web / zk::LocaleFileName(code)));
  return catalogue;
}

// The lines of a --served file.
std::set<std::string> read_served(const fs::path& path) {
  std::set<std::string> served;
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path.string() + ": cannot be read");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) served.insert(line);
  return served;
}

struct Timing {
  long renders = 0;
  double seconds = 0;
  std::size_t bytes = 0;
};

Timing render_for(const zk::TemplateEngine& engine, const std::string& name,
                  const zk::Json& context, double seconds) {
  using Clock = std::chrono::steady_clock;
  Timing timing;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  auto now = start;
  do {
    timing.bytes = engine.Render(name, context).size();
    ++timing.renders;
    now = Clock::now();
  } while (now < end);
  timing.seconds = std::chrono::duration<double>(now - start).count();
  return timing;
}

int run(const Options& options) {
  const auto templates = read_templates(options.web / "templates");
  const auto locales = read_locales(options.web);
  zk::TemplateEngine engine([&templates](const std::string& name) -> std::optional<std::string> {
    const auto found = templates.find(name);
    if (found == templates.end()) return std::nullopt;
    return found->second;
  });
  engine.AddFilter("trans", [&locales](const zk::Json& key, const zk::Json* locale) {
    return TransFilter(locales, key, locale);
  });
  // Without the store there is no version to link static files with: the kiosk's development
  // build links them the same way.
  engine.AddFilter("static", [](const zk::Json& path, const zk::Json*) { return path; },
                   {zk::FilterArg::kNone});
  engine.AddFilter("served", [served = read_served(options.served)](const zk::Json& path,
                                                                    const zk::Json* method) {
    if (!path.is_string()) return false;
    const std::string verb = method && method->is_string() ? method->get<std::string>() : "GET";
    return served.contains(verb + " " + path.get<std::string>());
  });
  const zk::Json context = zk::Json::parse(read_file(options.context));

  // The first render parses and caches; it is not timed.
  const std::string page = engine.Render(options.name, context);
  if (!options.output.empty()) std::ofstream(options.output, std::ios::binary) << page;
  const Timing timing = render_for(engine, options.name, context, options.seconds);
  std::printf("render-result renders=%ld seconds=%.3f per_second=%.1f bytes=%zu\n", timing.renders,
              timing.seconds, timing.renders / timing.seconds, timing.bytes);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  Options options;
  try {
    options = parse_options(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "zerkiosk-render-bench: " << e.what() << '\n' << kUsage;
    return 2;
  }
  try {
    return run(options);
  } catch (const std::exception& e) {
    std::cerr << "zerkiosk-render-bench: " << e.what() << '\n';
    return 1;
  }
}
