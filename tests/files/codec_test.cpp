// The sieve-file codecs of the table, each on a small file of its format:
// the form's scan detects the file as that codec's, the remaining file it
// writes for a part of the terms reads back as exactly those terms (block
// headers handed on when a block's first term is removed), and what it
// writes for a file left without terms holds none.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "files/codec.h"
#include "files/input.h"
#include "tests/support/test_io.h"

namespace {

struct sample {
    const char* name;
    bool twin;
    const char* text;
};

// A file of each format; a codec added to the table needs one here.
const sample samples[] = {
    {"ABCD", false, "ABCD 3*2^$a+1 [100]\n4\n96\nABCD 5*2^$a+1 [101]\n1\n"},
    {"NewPGen", false, "1000000:P:1:2:257\n3 100\n5 101\n3 104\n7 200\n"},
    {"ABCD", true,
     "ABCD (6*$a+3)*2^100+1 & (6*$a+3)*2^100-1 [0]\n1\n5\nABCD (6*$a+3)*2^101+1 & (6*$a+3)*2^101-1 [2]\n3\n"},
    {"NewPGen", true, "1000000:T:0:2:3\n3 100\n9 100\n15 101\n21 101\n"},
};

const sample* sample_of(const codec& c) {
    for (const sample& s : samples)
        if (c.twin == s.twin && strcmp(c.name, s.name) == 0) return &s;
    return nullptr;
}

form_desc form_of(const codec& c) {
    return c.twin ? form_desc{"gemlok", "gk", false, true, 6, 3, "gkfactors.txt"}
                  : form_desc{"marlok", "mk", true, false, 2, 1, "mkfactors.txt"};
}

FILE* text_file(const std::string& text) {
    FILE* f = tmpfile();
    if (!f) abort();
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
    return f;
}

using term_list = std::vector<std::pair<uint64_t, uint32_t>>;

void collect(void* context, const input_entry& t) { static_cast<term_list*>(context)->push_back({t.k, t.n}); }

term_list walk_terms(const codec& c, search_params& params, const std::string& text) {
    FILE* f = text_file(text);
    term_list terms;
    const input_stop stop = c.walk(f, params, collect, &terms);
    EXPECT_FALSE(stop.early) << text;
    fclose(f);
    return terms;
}

// The remaining-file writer's part: every third term from the first is
// removed (a block's first term among them), the others are written by the
// codec, some as a block's first survivor, some as differences.
struct remaining_writer {
    FILE* out;
    const codec& c;
    const search_params& params;
    term_writer state{};
    size_t place = 0;
    term_list kept;
};

void write_survivors(void* context, const input_entry& t) {
    auto* w = static_cast<remaining_writer*>(context);
    if (t.block_start) w->state.pending_header = true;
    if (w->place++ % 3 == 0) return;
    w->kept.push_back({t.k, t.n});
    w->c.write_term(w->out, w->params, t, w->state);
}

// A run's parameters for the sample, with its sign taken by the scan.
search_params scanned_params(const codec& c, const sample& s) {
    search_params params;
    params.input_path = "sample";
    const form_desc form = form_of(c);
    FILE* f = text_file(s.text);
    input_ranges ranges{};
    testing::internal::CaptureStdout();  // the scan's progress lines
    const bool terms = input_scan(f, params, form, &ranges);
    testing::internal::GetCapturedStdout();
    fclose(f);
    EXPECT_TRUE(terms);
    return params;
}

TEST(Codecs, EveryCodecHasASampleAndDetectsIt) {
    for (const codec* c : codec_table) {
        SCOPED_TRACE(std::string(c->name) + (c->twin ? " twin" : " Proth/Riesel"));
        const sample* s = sample_of(*c);
        ASSERT_NE(s, nullptr) << "no sample file for this codec";
        const search_params params = scanned_params(*c, *s);
        EXPECT_EQ(params.input_codec, c);
    }
}

TEST(Codecs, RemainingTermsReadBack) {
    for (const codec* c : codec_table) {
        SCOPED_TRACE(std::string(c->name) + (c->twin ? " twin" : " Proth/Riesel"));
        const sample* s = sample_of(*c);
        ASSERT_NE(s, nullptr);
        search_params params = scanned_params(*c, *s);
        const term_list all = walk_terms(*c, params, s->text);
        ASSERT_GE(all.size(), 4u);

        FILE* in = text_file(s->text);
        FILE* out = tmpfile();
        ASSERT_NE(out, nullptr);
        if (c->depth_header) fprintf(out, "%s\n", c->depth_header(in).c_str());
        remaining_writer w{out, *c, params, {}, 0, {}};
        c->walk(in, params, write_survivors, &w);
        fclose(in);
        const std::string written = read_all(out);
        fclose(out);
        ASSERT_EQ(w.kept.size(), all.size() - (all.size() + 2) / 3);
        EXPECT_EQ(walk_terms(*c, params, written), w.kept) << written;
    }
}

TEST(Codecs, AFileLeftWithoutTermsHoldsNone) {
    for (const codec* c : codec_table) {
        SCOPED_TRACE(std::string(c->name) + (c->twin ? " twin" : " Proth/Riesel"));
        const sample* s = sample_of(*c);
        ASSERT_NE(s, nullptr);
        search_params params = scanned_params(*c, *s);
        FILE* in = text_file(s->text);
        FILE* out = tmpfile();
        ASSERT_NE(out, nullptr);
        if (c->depth_header) fprintf(out, "%s\n", c->depth_header(in).c_str());
        if (c->write_empty) c->write_empty(out, params);
        fclose(in);
        const std::string written = read_all(out);
        fclose(out);
        // The form's scan reads it as a file with a header and no term.
        search_params again;
        again.input_path = "remaining";
        FILE* f = text_file(written);
        input_ranges ranges{};
        EXPECT_FALSE(input_scan(f, again, form_of(*c), &ranges)) << written;
        fclose(f);
    }
}

}  // namespace
