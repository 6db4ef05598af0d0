/*
 * Keeps header fields as a plain list and splits a request target into path and query. Lookups
 * compare names with iequals from the front, so repeated fields all stay stored.
 */
#include "http/message.hpp"

#include <algorithm>
#include <cctype>

namespace zk::http {

bool iequals(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal would read past a shorter b. The
  // casts are needed because std::tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

void Headers::add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

std::string Headers::get(std::string_view name) const {
  for (const auto& [n, v] : fields_)
    if (iequals(n, name)) return v;
  // A field stored with an empty value gives the same result; contains() tells the two apart.
  return {};
}

bool Headers::contains(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const auto& field) { return iequals(field.first, name); });
}

std::size_t Headers::count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(fields_.begin(), fields_.end(),
                    [&](const auto& field) { return iequals(field.first, name); }));
}

Request make_request(std::string method, std::string target, Headers headers, std::string body) {
  Request r{std::move(method), std::move(target), {}, {}, std::move(headers), std::move(body)};
  // Reads r.target, since the parameter has been moved from. "/a?x=1?y" splits at the first '?'
  // into "/a" and "x=1?y"; without one, substr takes the whole target and query stays empty.
  const auto q = r.target.find('?');
  r.path = r.target.substr(0, q);
  if (q != std::string::npos) r.query = r.target.substr(q + 1);
  return r;
}

}  // namespace zk::http
