// The owner check of a number: the fingerprint scan the page sends is brought to the size the state
// registry compares, the registry checks it against the register number, and the operator says
// whether the number is that person's.
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>

#include "core/base64.hpp"
#include "core/png_image.hpp"
#include "zerova/new_number_records.hpp"
#include "zerova/new_number_views.hpp"
#include "zerova/operator_relay.hpp"

namespace zk {
namespace {

constexpr int kFingerprintSide = 310;
// A four-finger slap at 500 ppi is about 1600 by 1500 pixels; a single finger's scan is far
// smaller. A larger picture is no scan, and would only cost memory to read.
constexpr std::uint64_t kMaxScanPixels = 1600 * 1600;
constexpr const char* kRegistryMatch = "000";
constexpr const char* kNotTheOwner = "Хэрэглэгчийн мэдээлэл таарсангүй";

// The scan as a 310 by 310 PNG in Base64. Throws ImageError for a text that is not a Base64 PNG.
// Writing a decoded image fails only when memory does; what was written is sent all the same.
std::string NormaliseFingerprint(const std::string& base64) {
  const auto png = Base64Decode(base64);
  if (!png) throw ImageError("the fingerprint is not Base64");
  const Image scan =
      ResizeLanczos3(DecodePng(*png, kMaxScanPixels), kFingerprintSide, kFingerprintSide);
  std::string written;
  try {
    written = EncodePng(scan);
  } catch (const ImageError& e) {
    std::cerr << "imgErr " << e.what() << std::endl;
  }
  return Base64Encode(written);
}

}  // namespace

void ajaxCheckMsisdnUserView(http::Context& c) {
  ZerovaCheckUserMsisdnBaseReqJSON request;
  if (auto error = c.decode_json(request)) return AnswerBodyError(c, *error);
  ZerovaXypReqJSON xyp{"xyp", request.Regno, "", request.Id};
  try {
    xyp.Fingerprint = NormaliseFingerprint(request.Fingerprint);
  } catch (const ImageError& e) {
    return AnswerBodyError(c, std::string("fingerprint: ") + e.what());
  }
  ZerovaXypRespJSON person;
  if (!SendOperatorCommand(c, xyp, person)) return;
  if (person.Code != kRegistryMatch) {
    person.Msg = kNotTheOwner;
    return c.json(person);
  }
  const ZerovaCheckMsisdnUserReqJSON ownership{"check-msisdn-user", request.Msisdn, request.Regno,
                                               request.Id};
  ZerovaCheckMsisdnUserRespJSON answer;
  if (SendOperatorCommand(c, ownership, answer)) c.json(answer);
}

}  // namespace zk
