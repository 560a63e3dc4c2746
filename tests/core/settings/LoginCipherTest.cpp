/*
 * Checks the login cipher against fixed MD5 digests and against an independent CFB-8 built on
 * Botan. It then pins down the cipher's running state: each value continues the same register, so
 * equal values encrypt differently. A fresh cipher restarts at the initial vector, and a reader
 * that misses one value recovers after sixteen cipher bytes. Bad Base64 makes decryption throw,
 * while an empty text decrypts to empty.
 */
#include "core/platform/Error.h"
#include "core/settings/LoginCipher.h"
#include "tests/core/settings/ReferenceCipher.h"

#include <gtest/gtest.h>

using namespace cobaltern;
using cobaltern::test::ReferenceCipher;

TEST(LoginCipher, PasswordHashIsUpperCaseMd5)
{
    EXPECT_EQ(PasswordHash("abc"), "90DAD17FCFF9DC007EECF3757E79146E");
    EXPECT_EQ(PasswordHash(""), "D495655882F9D46F63A4F23FEACB0C09");
}

TEST(LoginCipher, AgreesWithAnIndependentCfb8OverManyValues)
{
    const std::vector<std::string> values = {"alice", "s3cret", "", "x", "a much longer login name of 40 bytes...",
                                             "alice", "pässwörd"};
    for (const std::string master : {"", "master", "Grüße"}) {
        LoginCipher ours(master);
        ReferenceCipher reference(master, true);
        // All values go through one cipher object in order, so both sides must advance their
        // registers identically; the repeated "alice" checks that.
        for (const auto& v : values) EXPECT_EQ(EncryptLogin(ours, v), reference.Encrypt(v)) << master << " " << v;

        LoginCipher back(master);
        ReferenceCipher referenceBack(master, false);
        LoginCipher again(master);
        for (const auto& v : values) {
            std::string text = EncryptLogin(again, v);
            EXPECT_EQ(DecryptLogin(back, text), v);
            // This is the Base64 length of n bytes with nothing added: "alice" gives (5+2)/3*4 = 8
            // characters, and the ten UTF-8 bytes of "pässwörd" give (10+2)/3*4 = 16.
            EXPECT_EQ(text.size(), v.empty() ? 0u : (v.size() + 2) / 3 * 4) << "one cipher byte per clear byte";
        }
    }
}

TEST(LoginCipher, TheRegisterRunsOnSoEqualValuesDiffer)
{
    LoginCipher cipher("");
    std::string first = EncryptLogin(cipher, "bob");
    std::string second = EncryptLogin(cipher, "bob");
    EXPECT_NE(first, second);
    LoginCipher fresh("");
    EXPECT_EQ(EncryptLogin(fresh, "bob"), first) << "a fresh cipher starts at the initial vector";
    LoginCipher other("pw");
    EXPECT_NE(EncryptLogin(other, "bob"), first) << "the key comes from the master password";
}

TEST(LoginCipher, ALostValueGarblesOnlyTheNextSixteenBytes)
{
    LoginCipher writer("m");
    const std::string gap = EncryptLogin(writer, "removed-value");
    const std::string after = EncryptLogin(writer, "0123456789abcdefTAIL-STAYS-INTACT");
    ASSERT_FALSE(gap.empty());

    // A reader that never sees the removed value.
    LoginCipher reader("m");
    // The reader's register still holds its start state, so the first 16 bytes of "after" come out
    // wrong. Once 16 cipher bytes have passed, the register holds only bytes of "after" and the
    // remaining 17 decrypt correctly.
    std::string clear = DecryptLogin(reader, after);
    ASSERT_EQ(clear.size(), 33u);
    EXPECT_NE(clear.substr(0, 16), "0123456789abcdef");
    EXPECT_EQ(clear.substr(16), "TAIL-STAYS-INTACT");
}

TEST(LoginCipher, BadBase64IsAnError)
{
    LoginCipher cipher("");
    EXPECT_THROW(DecryptLogin(cipher, "not base64!"), Error);
    EXPECT_EQ(DecryptLogin(cipher, ""), "");
}
