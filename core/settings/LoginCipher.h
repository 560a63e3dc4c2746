#pragma once
#include <memory>
#include <string>

namespace cobaltern {

// MD5 of the text's bytes in the locale's encoding, as 32 upper-case hexadecimal digits.
std::string PasswordHash(const std::string& text);

// The cipher that protects the stored logins: Twofish keyed with the SHA-1 digest of the master
// password (160 bits, zero-extended to 192), 8-bit cipher feedback over a 16-byte register that
// starts at the encryption of a zero block. The register runs on from one value to the next, so
// one cipher serves a whole "Servers" element, its values passed through in document order.
class LoginCipher {
public:
    explicit LoginCipher(const std::string& masterPassword);
    ~LoginCipher();
    LoginCipher(const LoginCipher&) = delete;
    LoginCipher& operator=(const LoginCipher&) = delete;

    // Clear bytes in, cipher bytes out (as many as came in); advances the register.
    std::string EncryptBytes(const std::string& clear);
    std::string DecryptBytes(const std::string& cipher);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// The login converted to the locale's encoding, encrypted, in Base64. Empty stays empty.
std::string EncryptLogin(LoginCipher& cipher, const std::string& value);
// Base64-decodes and decrypts; raises Error when the text is no Base64. A wrong key is not
// detected: it gives wrong text.
std::string DecryptLogin(LoginCipher& cipher, const std::string& text);

}  // namespace cobaltern
