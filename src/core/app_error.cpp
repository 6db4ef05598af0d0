/*
 * Turns an error code into the text the customer reads and builds the error record around it. The
 * fixed table is asked first; a code it lacks gets a default message. The JSON form carries the
 * code and message alone, so the kind and cause of the error stay out of the page's answer.
 */
#include "core/app_error.hpp"

#include "core/globals.hpp"

namespace zk {

const std::map<std::string, std::string> errorMsgMap = {
    {"U001", "Интернэт сүлжээ тасарсан байна."},
    {"U002", "Zerova API Хүсэлт хүлээж аваагүй."},
    {"U003", "Zerova API Хариу өгөөгүй."},
    {"U004", "JSON decode error"},
    {"U005", "Access Token авч чадсангүй."},
    {"U006", "Error msg ErrCode006"},
    {"U007", "Halvora API response Time out."},
    {"U008", "Halvora API Хүсэлт хүлээж аваагүй."},
    {"U009", "АЛДАА."},
};

namespace {

constexpr const char* kDefaultMongolian =
    "Алдаа! Одоогоор ашиглах боломжгүй байна. Зерова лавлах төв: 2424, 70009090";
constexpr const char* kDefaultEnglish =
    "Failed. Error! Not currently available. Zerova contact center: 2424, 70009090";
constexpr const char* kDefaultChinese = "未成功. 发生错误！ 现在无法使用。咨询热线: 2424, 70009090";
constexpr const char* kDefaultKorean =
    "실패 오류! 현재 사용할 수 없습니다. 제로바 문의센터: 2424, 70009090";

std::string defaultMessage() {
  // The page language counts in TourSim mode only; every other mode answers in Mongolian. Locales
  // are compared as whole strings, so "en-GB" also ends at the Mongolian text below.
  if (Startup()->Mode != KioskMode::TourSim) return kDefaultMongolian;
  const std::string locale = CurLocale.get();
  if (locale == "en-US") return kDefaultEnglish;
  if (locale == "ch-CH") return kDefaultChinese;
  if (locale == "kr-KR") return kDefaultKorean;
  return kDefaultMongolian;
}

}  // namespace

std::string errorMessageFor(const std::string& code) {
  if (auto it = errorMsgMap.find(code); it != errorMsgMap.end() && !it->second.empty())
    return it->second;
  return defaultMessage();
}

AppError NewAppError(std::string errType, std::string code, std::string cause) {
  // Looked up while code still holds its text, because the next line moves it away.
  std::string message = errorMessageFor(code);
  return AppError{std::move(errType), std::move(code), std::move(message), std::move(cause)};
}

ServiceResponseJSON AppErrorToJSON(const AppError& err) {
  ServiceResponseJSON out;
  out.Response.ResponseCode = err.Code;
  out.Response.ResponseMsg = err.Message;
  return out;
}

}  // namespace zk
