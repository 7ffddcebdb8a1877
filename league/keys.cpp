#include "league/keys.h"

#include <sodium.h>

#include <stdexcept>

#include "base/failures.h"
#include "platform/file_ops.h"
#include "platform/files.h"

namespace league {

namespace {

void Ready() {
  // sodium_init gives 1 when the library was started already, so only a negative result is a
  // failure. The static runs it once, on first use.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not start");
}

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // Unsigned bytes keep the shift in range: 0xAF gives 10 and 15, "af".
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// `out` is overwritten before the digits are checked, so after false its content is not to be
// used.
bool FromHex(std::string_view hex, size_t bytes, std::string& out) {
  if (hex.size() != 2 * bytes) return false;
  out.assign(bytes, '\0');
  for (size_t k = 0; k < bytes; ++k) {
    int hi = Digit(hex[2 * k]), lo = Digit(hex[2 * k + 1]);
    if (hi < 0 || lo < 0) return false;
    out[k] = static_cast<char>(hi << 4 | lo);
  }
  return true;
}

KeyPair MakeKeyPair() {
  Ready();
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  KeyPair keys{std::string(reinterpret_cast<char*>(pk), sizeof pk),
               std::string(reinterpret_cast<char*>(sk), sizeof sk)};
  sodium_memzero(sk, sizeof sk);
  return keys;
}

// The key must be kSecretKeyBytes long, as ReadSecretKeyFile leaves it: libsodium gets a bare
// pointer and reads the full length.
std::string PublicKeyOf(const std::string& secretKey) {
  Ready();
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  crypto_sign_ed25519_sk_to_pk(pk, reinterpret_cast<const unsigned char*>(secretKey.data()));
  return std::string(reinterpret_cast<char*>(pk), sizeof pk);
}

std::string Sign(std::string_view message, const std::string& secretKey) {
  Ready();
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       reinterpret_cast<const unsigned char*>(secretKey.data()));
  return std::string(reinterpret_cast<char*>(sig), sizeof sig);
}

bool Verify(std::string_view message, const std::string& signature, const std::string& publicKey) {
  Ready();
  // The lengths are checked here because libsodium is given no sizes for signature and key; a
  // short string would be read past its end.
  if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

int ReadSecretKeyFile(const std::string& path, std::string& secretKey, std::string& why) {
  unsigned mode = 0;
  if (int rc = platform::FileMode(path, mode); rc != 0) {
    why = "cannot read the secret key";
    return rc;
  }
  // 077 picks the group and other bits: 0600 gives 0 and passes, 0640 gives 040 and is refused
  // before the content is read.
  if ((mode & 077) != 0) {
    why = "the secret key may be read or written by others than its owner (chmod 600 it)";
    return kPermissionDenied;
  }
  std::string text;
  if (int rc = platform::ReadWholeFile(path, text, 4096); rc != 0) {
    why = "cannot read the secret key";
    return rc;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!FromHex(text, kSecretKeyBytes, secretKey)) {
    // The hex text is the secret too, so it is cleared on this path as well as after success.
    sodium_memzero(text.data(), text.size());
    why = "not a secret key file";
    return kBadFileMode;
  }
  sodium_memzero(text.data(), text.size());
  return 0;
}

int WriteKeyFiles(const std::string& path, const KeyPair& keys) {
  // Either file is enough to refuse, before anything is written, so a new secret never lands
  // beside an older public key.
  if (platform::IsRegularFile(path) || platform::IsRegularFile(path + ".pub")) return kFileAlreadyExists;
  std::string secret = Hex(keys.secretKey) + "\n";
  int rc = platform::WriteNewFile(path, secret, 0600);
  sodium_memzero(secret.data(), secret.size());
  if (rc != 0) return rc;
  return platform::WriteNewFile(path + ".pub", Hex(keys.publicKey) + "\n", 0644);
}

}  // namespace league
