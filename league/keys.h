// Ed25519 keys and signatures through libsodium, and their hex form in files.
#pragma once

#include <string>
#include <string_view>

namespace league {

constexpr size_t kPublicKeyBytes = 32;
constexpr size_t kSecretKeyBytes = 64;
constexpr size_t kSignatureBytes = 64;

std::string Hex(std::string_view bytes);
// False unless `hex` is exactly 2 * `bytes` hex digits.
bool FromHex(std::string_view hex, size_t bytes, std::string& out);

struct KeyPair {
  std::string publicKey;  // raw bytes
  std::string secretKey;
};
KeyPair MakeKeyPair();
std::string PublicKeyOf(const std::string& secretKey);
std::string Sign(std::string_view message, const std::string& secretKey);
bool Verify(std::string_view message, const std::string& signature, const std::string& publicKey);

// The secret key file: its hex on one line, readable by its owner alone. Refused (with
// the reason in `why`) when anyone else may read or write it. 0 or an error code.
int ReadSecretKeyFile(const std::string& path, std::string& secretKey, std::string& why);
// A new secret key file (mode 0600) and the public key beside it as PATH.pub; an
// existing file is never overwritten.
int WriteKeyFiles(const std::string& path, const KeyPair& keys);

}  // namespace league
