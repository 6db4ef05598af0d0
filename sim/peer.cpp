#include "sim/peer.hpp"

#include "sim/answers.hpp"

namespace zk::sim {

Json parse_object(std::string_view text) {
  try {
    Json json = parse_json(text);
    return json.is_object() ? json : Json();
  } catch (const DecodeError&) {
    return Json();
  }
}

Reply json_reply(Json body) {
  Reply reply;
  if (body.is_object()) {
    if (const auto status = body.find("$status"); status != body.end()) {
      reply.status = status->is_number_integer() ? status->get<int>() : 200;
      body.erase(status);
    }
  }
  reply.body = std::move(body);
  return reply;
}

AnswerBook::AnswerBook(const Json& data)
    : commands(data.value("commands", Json::object())),
      answers(data.value("answers", Json::object())),
      fragments(data.value("fragments", Json::object())) {}

Reply AnswerBook::command(const std::string& key, const Json& vars) const {
  return json_reply(expand(commands.value(key, Json()), vars, fragments));
}

Reply AnswerBook::answer(const std::string& key, const Json& vars) const {
  return json_reply(expand(answers.value(key, Json()), vars, fragments));
}

}  // namespace zk::sim
