/*
 * Checks how the operator credential is built from the stored user and password, and which setting
 * names count as secret.
 */
#include "settings/kiosk_settings.hpp"

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "settings_testing.hpp"

namespace zk {
namespace {

TEST(OperatorBasicCredential, IsTheBase64OfUserColonPassword) {
  testing::TempRegistry registry;
  EXPECT_EQ(OperatorBasicCredential(), "") << "no user installed";

  ASSERT_FALSE(WriteRegistry(kInstallSettings, kOperatorUser, "kiosk01"));
  // Without a password the colon is still there.
  EXPECT_EQ(OperatorBasicCredential(), Base64Encode("kiosk01:"));

  // Other spellings reach the same settings. The password keeps its own colon, and ö is encoded as
  // its two UTF-8 bytes.
  ASSERT_FALSE(WriteRegistry("INSTALLSETTINGS", "operatorpassword", "p@ss:wörd"));
  EXPECT_EQ(OperatorBasicCredential(), "a2jfd0qdISyrBAIcKohFruAs");
}

TEST(IsSecretSetting, CoversTheCredentialsInAnySpelling) {
  for (const char* name :
       {"KioskUser", "KIOSKUSER", "kioskuser", "PekkoAPIKey", "PEKKOAPITOKEN", "OperatorPassword"})
    EXPECT_TRUE(IsSecretSetting(name)) << name;
  // Whole names are compared, so KioskUserX is not secret.
  for (const char* name :
       {"KioskName", "OperatorUser", "PekkoMerchantZerova", "kioskSim", "", "KioskUserX"})
    EXPECT_FALSE(IsSecretSetting(name)) << name;
}

}  // namespace
}  // namespace zk
