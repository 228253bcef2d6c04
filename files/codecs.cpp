// The table of sieve-file codecs. A form tries its own in this order: the
// ABCD format first, whose header a NewPGen attempt goes on from, and the
// first is also the format of a file read without a scan.
#include "files/codec.h"

extern const codec abcd_proth_codec, newpgen_proth_codec, abcd_twin_codec, newpgen_twin_codec;

namespace {

constinit const codec* const codecs[] = {
    &abcd_proth_codec,
    &newpgen_proth_codec,
    &abcd_twin_codec,
    &newpgen_twin_codec,
};

}  // namespace

constinit const std::span<const codec* const> codec_table = codecs;
