/*
 * Hashes the master password into its stored check value, and encrypts or decrypts login values
 * with Twofish in 8-bit cipher feedback. LoginCipher hides an Impl that holds the key schedule and
 * the 16-byte feedback register. Every EncryptBytes or DecryptBytes call advances that register,
 * so values must be decrypted in the same order they were encrypted. EncryptLogin and DecryptLogin
 * wrap the byte calls with locale conversion and Base64.
 */
#include "core/settings/LoginCipher.h"

#include "core/platform/Error.h"
#include "core/platform/Text.h"

#include <botan/base64.h>
#include <botan/exceptn.h>
#include <botan/hash.h>
#include <botan/hex.h>
#include <botan/twofish.h>

#include <array>
#include <cstring>

namespace cobaltern {

std::string PasswordHash(const std::string& text)
{
    // The digest covers the locale-encoded bytes, not the input string's own bytes.
    const std::string ansi = WideToAnsi(text);
    auto md5 = Botan::HashFunction::create_or_throw("MD5");
    md5->update(reinterpret_cast<const uint8_t*>(ansi.data()), ansi.size());
    // true selects upper-case digits; MasterPassword::Check compares the stored hash against this
    // text exactly, so case matters.
    return Botan::hex_encode(md5->final(), true);
}

class LoginCipher::Impl {
public:
    explicit Impl(const std::string& masterPassword)
    {
        const std::string ansi = WideToAnsi(masterPassword);
        auto sha1 = Botan::HashFunction::create_or_throw("SHA-160");
        sha1->update(reinterpret_cast<const uint8_t*>(ansi.data()), ansi.size());
        // Twofish defines 128, 192 and 256-bit keys; a 160-bit key is zero-extended to 192 bits.
        std::array<uint8_t, 24> key {};
        Botan::secure_vector<uint8_t> digest = sha1->final();
        // The SHA-1 digest is 20 bytes, so key bytes 20 to 23 keep the zeros from the array's
        // initializer.
        std::memcpy(key.data(), digest.data(), digest.size());
        twofish.set_key(key.data(), key.size());
        register_.fill(0);
        // Encrypts the zero block in place; the first Step then encrypts this value again to get
        // its key byte.
        twofish.encrypt(register_.data());
    }

    // One byte of 8-bit cipher feedback: the register's encryption gives the key byte, and the
    // cipher byte is shifted into the register's end.
    uint8_t Step(uint8_t in, bool encrypt)
    {
        std::array<uint8_t, 16> out {};
        twofish.encrypt(register_.data(), out.data());
        const uint8_t result = in ^ out[0];
        // When decrypting, the input already is the cipher byte, so both directions shift the same
        // byte into the register and stay in step.
        const uint8_t cipherByte = encrypt ? result : in;
        // memmove, not memcpy, because source and destination overlap while the register moves
        // left by one byte.
        std::memmove(register_.data(), register_.data() + 1, register_.size() - 1);
        register_.back() = cipherByte;
        return result;
    }

    std::string Run(const std::string& in, bool encrypt)
    {
        // Output length equals input length because the stream mode needs no padding; empty input
        // leaves the register unchanged.
        std::string out(in.size(), '\0');
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = static_cast<char>(Step(static_cast<uint8_t>(in[i]), encrypt));
        return out;
    }

private:
    Botan::Twofish twofish;
    std::array<uint8_t, 16> register_ {};
};

LoginCipher::LoginCipher(const std::string& masterPassword) : impl_(std::make_unique<Impl>(masterPassword)) {}
LoginCipher::~LoginCipher() = default;

std::string LoginCipher::EncryptBytes(const std::string& clear) { return impl_->Run(clear, true); }
std::string LoginCipher::DecryptBytes(const std::string& cipher) { return impl_->Run(cipher, false); }

std::string EncryptLogin(LoginCipher& cipher, const std::string& value)
{
    // An empty login returns at once and consumes no key-stream bytes.
    if (value.empty()) return {};
    const std::string bytes = cipher.EncryptBytes(WideToAnsi(value));
    return Botan::base64_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string DecryptLogin(LoginCipher& cipher, const std::string& text)
{
    Botan::secure_vector<uint8_t> bytes;
    try {
        // With ignore_ws false, whitespace in the text is an error rather than skipped.
        bytes = Botan::base64_decode(text, false);
    } catch (const Botan::Exception& e) {
        // Rethrown as the program's Error, with Botan's message after the prefix.
        throw Error(std::string("Invalid Base64 text: ") + e.what());
    }
    return AnsiToWide(cipher.DecryptBytes(std::string(bytes.begin(), bytes.end())));
}

}  // namespace cobaltern
