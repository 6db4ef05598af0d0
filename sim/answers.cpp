/*
 * Turns a JSON answer description and a set of variables into the finished answer. expand() walks
 * the description recursively, handing text to expand_string() and "$by" objects to pick_case(),
 * whose chosen branch is expanded in turn. common_vars() supplies the base variables. Apart from
 * the process-wide counter behind "seq", no state is kept between calls.
 */
#include "sim/answers.hpp"

#include <atomic>
#include <ctime>
#include <string_view>

namespace zk::sim {
namespace {

constexpr std::string_view kOpen = "${";

Json expand_string(const std::string& text, const Json& vars) {
  const auto var = [&](std::string_view name) -> Json {
    const auto it = vars.find(std::string(name));
    return it == vars.end() ? Json("") : *it;
  };
  // Only a text that is one single placeholder keeps the JSON type: the first '}' must also be the
  // last character, so "${a}-${b}" goes to the loop below and becomes text.
  if (text.starts_with(kOpen) && text.ends_with('}') && text.find('}') == text.size() - 1)
    return var(std::string_view(text).substr(kOpen.size(), text.size() - kOpen.size() - 1));
  std::string out;
  std::size_t from = 0;
  for (auto open = text.find(kOpen); open != std::string::npos; open = text.find(kOpen, from)) {
    const auto close = text.find('}', open);
    // An unclosed "${" stays in the output as written.
    if (close == std::string::npos) break;
    out.append(text, from, open - from);
    out += var_text(var(std::string_view(text).substr(open + 2, close - open - 2)));
    // Scanning resumes behind the brace in the template, so a "${" inside an inserted value is not
    // expanded.
    from = close + 1;
  }
  out.append(text, from);
  return out;
}

const Json& pick_case(const Json& spec, const Json& vars) {
  static const Json kNothing;
  const auto name = spec["$by"].get<std::string>();
  const auto it = vars.find(name);
  // A missing, null or structured variable gives the key "", which a case named "" can match.
  const std::string key = it == vars.end() ? "" : var_text(*it);
  if (const auto cases = spec.find("cases"); cases != spec.end() && cases->contains(key))
    return (*cases)[key];
  const auto fallback = spec.find("default");
  return fallback == spec.end() ? kNothing : *fallback;
}

std::string local_time(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, format, &parts));
}

}  // namespace

std::string var_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number() || value.is_boolean()) return value.dump();
  return "";
}

Json expand(const Json& spec, const Json& vars, const Json& fragments) {
  if (spec.is_string()) return expand_string(spec.get<std::string>(), vars);
  if (spec.is_array()) {
    Json out = Json::array();
    for (const auto& item : spec) out.push_back(expand(item, vars, fragments));
    return out;
  }
  if (!spec.is_object()) return spec;
  if (spec.contains("$by") && spec["$by"].is_string())
    return expand(pick_case(spec, vars), vars, fragments);
  Json out = Json::object();
  if (const auto use = spec.find("$use"); use != spec.end() && use->is_string())
    out = expand(fragments.value(use->get<std::string>(), Json::object()), vars, fragments);
  Json overlay = Json::object();
  // A member that expands to null, even through "$by", takes its key out of the result in the
  // merge below.
  for (const auto& [key, value] : spec.items())
    if (key != "$use") overlay[key] = expand(value, vars, fragments);
  out.merge_patch(overlay);
  return out;
}

Json common_vars() {
  static std::atomic<long long> seq{0};
  return Json{{"now", local_time("%Y-%m-%d %H:%M:%S")},
              {"now14", local_time("%Y%m%d%H%M%S")},
              {"date", local_time("%Y-%m-%d")},
              {"time", local_time("%H:%M:%S")},
              {"seq", std::to_string(++seq)}};
}

}  // namespace zk::sim
