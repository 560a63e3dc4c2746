#pragma once
#include <botan/base64.h>
#include <botan/block_cipher.h>
#include <botan/cipher_mode.h>
#include <botan/hash.h>

#include <memory>
#include <string>
#include <vector>

// The login cipher built a second way, from Botan's own CFB mode rather than the program's loop,
// so that test fixtures stand for a file written by another implementation.
namespace cobaltern::test {

class ReferenceCipher {
public:
    ReferenceCipher(const std::string& masterPassword, bool encrypt)
    {
        auto sha1 = Botan::HashFunction::create_or_throw("SHA-1");
        sha1->update(masterPassword);
        std::vector<uint8_t> key(24, 0);
        auto digest = sha1->final();
        std::copy(digest.begin(), digest.end(), key.begin());
        auto twofish = Botan::BlockCipher::create_or_throw("Twofish");
        twofish->set_key(key);
        std::vector<uint8_t> iv(16, 0);
        twofish->encrypt(iv);
        mode_ = Botan::Cipher_Mode::create_or_throw("Twofish/CFB(8)",
                                                     encrypt ? Botan::ENCRYPTION : Botan::DECRYPTION);
        mode_->set_key(key);
        mode_->start(iv);
    }

    // One value through the running cipher: clear text in, Base64 out (or the other way).
    std::string Encrypt(const std::string& clear)
    {
        if (clear.empty()) return {};
        Botan::secure_vector<uint8_t> buf(clear.begin(), clear.end());
        mode_->update(buf);
        return Botan::base64_encode(buf);
    }
    std::string Decrypt(const std::string& base64)
    {
        if (base64.empty()) return {};
        Botan::secure_vector<uint8_t> buf = Botan::base64_decode(base64);
        mode_->update(buf);
        return std::string(buf.begin(), buf.end());
    }

private:
    std::unique_ptr<Botan::Cipher_Mode> mode_;
};

}  // namespace cobaltern::test
