// The input file's identity: a hash of its whole contents, read once at
// start-up in large blocks (FNV-1a, a multiply per byte: some 20 ms for a
// file of a million terms, beside the two passes that read its terms), and
// the name-and-size hash of the earlier checkpoints.
#include "files/input_identity.h"

#include <cstring>

namespace {

constexpr uint64_t fnv_offset = 0xcbf29ce484222325ull;
constexpr uint64_t fnv_prime = 0x100000001b3ull;

uint64_t fnv_mix(uint64_t hash, const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= fnv_prime;
    }
    return hash;
}

}  // namespace

input_identity input_identity_read(FILE* f, const char* name) {
    if (!f || !name) return {0, 0};
    unsigned char block[1 << 16];
    uint64_t contents = fnv_offset, size = 0;
    size_t got;
    while ((got = fread(block, 1, sizeof block, f)) > 0) {
        contents = fnv_mix(contents, block, got);
        size += got;
    }
    contents = fnv_mix(contents, &size, sizeof size);
    // The earlier identity: the name with its terminating zero, then the size.
    const uint64_t name_size = fnv_mix(fnv_mix(fnv_offset, name, strlen(name) + 1), &size, sizeof size);
    return {contents, name_size};
}
