// Signs release archives with the key the app checks them against (detached Ed25519,
// the 64 raw bytes libsodium verifies). The secret key file holds the 32-byte seed as
// 64 hex digits.
//
//   zerbkorvel-sign keygen <secret-key-file>           makes a key; prints the public key
//   zerbkorvel-sign public <secret-key-file>           prints the public key (the build setting)
//   zerbkorvel-sign sign <secret-key-file> <file> <signature-file>

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fputs("usage: zerbkorvel-sign keygen <secret-key-file>\n"
               "       zerbkorvel-sign public <secret-key-file>\n"
               "       zerbkorvel-sign sign <secret-key-file> <file> <signature-file>\n",
               stderr);
    // Exit code 2 marks a wrong command line, while fail() gives 1 for a command that was
    // understood but could not be done.
    return 2;
}

// Returns the exit code, so a caller can report and leave in one statement. Messages go to stderr,
// which keeps stdout to the public key alone.
int fail(const std::string& message)
{
    std::fprintf(stderr, "zerbkorvel-sign: %s\n", message.c_str());
    return 1;
}

// Appends to bytes without clearing it, so callers pass an empty vector. After a read error it may
// still hold the part read so far.
bool readFile(const char* path, std::vector<unsigned char>& bytes, std::string& error)
{
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        error = std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    unsigned char block[65536];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0)
        bytes.insert(bytes.end(), block, block + n);
    // fread gives 0 both at the end of the file and on an error; only the stream's error flag
    // tells them apart, and it must be read before fclose.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    if (!ok)
        error = std::string(path) + ": read error";
    return ok;
}

std::string hex(const unsigned char* bytes, size_t size)
{
    // sodium_bin2hex also writes a closing NUL, so 32 bytes need 65 characters here; pop_back then
    // leaves the 64 digits.
    std::string text(size * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes, size);
    text.pop_back();
    return text;
}

// The key pair of a seed file; the seed is wiped from memory when done.
bool loadKey(const char* path, unsigned char publicKey[crypto_sign_PUBLICKEYBYTES],
             unsigned char secretKey[crypto_sign_SECRETKEYBYTES], std::string& error)
{
    std::vector<unsigned char> text;
    if (!readFile(path, text, error))
        return false;
    unsigned char seed[crypto_sign_SEEDBYTES];
    size_t length = 0;
    const char* end = nullptr;
    // Spaces and line breaks between bytes are skipped, so the newline keygen writes is accepted.
    // The length check catches a short key: 62 digits decode without an error, but to 31 bytes.
    const bool parsed = sodium_hex2bin(seed, sizeof seed, reinterpret_cast<const char*>(text.data()), text.size(),
                                       " \n\r\t", &length, &end) == 0 &&
                        length == sizeof seed;
    sodium_memzero(text.data(), text.size());
    if (!parsed) {
        sodium_memzero(seed, sizeof seed);
        error = std::string(path) + ": not a key (64 hex digits expected)";
        return false;
    }
    // The pair follows from the seed alone, which is why the file needs to hold nothing else.
    crypto_sign_seed_keypair(publicKey, secretKey, seed);
    sodium_memzero(seed, sizeof seed);
    return true;
}

int keygen(const char* path)
{
    unsigned char seed[crypto_sign_SEEDBYTES];
    randombytes_buf(seed, sizeof seed);
    // Never over an existing key, and readable by its owner only.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return fail(std::string(path) + ": " + std::strerror(errno));
    const std::string text = hex(seed, sizeof seed) + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::close(fd) == 0;
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(publicKey, secretKey, seed);
    sodium_memzero(seed, sizeof seed);
    sodium_memzero(secretKey, sizeof secretKey);
    if (!written) {
        ::unlink(path);
        return fail(std::string(path) + ": cannot be written");
    }
    // Reached only once the seed is written and the file closed, so no public key is printed for a
    // seed that failed to be stored.
    std::printf("%s\n", hex(publicKey, sizeof publicKey).c_str());
    return 0;
}

// Derives the public key from the seed again, giving the same line keygen printed for that file.
int printPublic(const char* keyPath)
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    std::string error;
    if (!loadKey(keyPath, publicKey, secretKey, error))
        return fail(error);
    sodium_memzero(secretKey, sizeof secretKey);
    std::printf("%s\n", hex(publicKey, sizeof publicKey).c_str());
    return 0;
}

// Holds the whole file in memory, since the detached signature is made over one buffer. The public
// key from the same seed serves for the check before writing.
int sign(const char* keyPath, const char* filePath, const char* signaturePath)
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    std::string error;
    if (!loadKey(keyPath, publicKey, secretKey, error))
        return fail(error);
    std::vector<unsigned char> bytes;
    if (!readFile(filePath, bytes, error)) {
        // The secret key is already loaded here, so this early return has to wipe it too.
        sodium_memzero(secretKey, sizeof secretKey);
        return fail(error);
    }
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, bytes.data(), bytes.size(), secretKey);
    sodium_memzero(secretKey, sizeof secretKey);
    // Checked once more, so a broken signature never leaves this tool.
    if (crypto_sign_verify_detached(signature, bytes.data(), bytes.size(), publicKey) != 0)
        return fail("the signature does not verify");
    // Opening truncates an earlier signature file, so it comes after signing and checking: a
    // failure before this point leaves the old one as it was.
    FILE* out = std::fopen(signaturePath, "wb");
    if (!out)
        return fail(std::string(signaturePath) + ": " + std::strerror(errno));
    const bool written = std::fwrite(signature, 1, sizeof signature, out) == sizeof signature;
    // Buffered bytes may reach the disk only at fclose, so its result counts as well. It stands
    // first in the condition so that the file is closed even after a short write.
    if (std::fclose(out) != 0 || !written)
        return fail(std::string(signaturePath) + ": cannot be written");
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Must come before any other libsodium call. Only a negative result is a failure; 1 means it
    // was already initialised.
    if (sodium_init() < 0)
        return fail("libsodium cannot start");
    const std::string command = argc > 1 ? argv[1] : "";
    // argc counts the program name and the command too, so one path makes 3 and the three paths of
    // sign make 5. Any other count falls through to usage().
    if (command == "keygen" && argc == 3)
        return keygen(argv[2]);
    if (command == "public" && argc == 3)
        return printPublic(argv[2]);
    if (command == "sign" && argc == 5)
        return sign(argv[2], argv[3], argv[4]);
    return usage();
}
