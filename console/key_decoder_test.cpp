/*
 * Feeds hostile byte strings to a decoder, once for each TERM setting, and checks that an ordinary
 * key sent afterwards still decodes. One decoder serves the whole loop, so state left behind by
 * one input can spoil the next.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "tests/support/hostile_key_bytes.h"

namespace wendrak {
namespace {

constexpr KeyEntry kUnlisted{0, kUnlistedScan};

class KeyDecoderTerms : public ::testing::TestWithParam<const char*> {
protected:
    // An unset TERM (nullptr) reads as an empty one.
    void SetUp() override { ASSERT_TRUE(open_key_decoder(decoder, GetParam() != nullptr ? GetParam() : "")); }

    KeyDecoder decoder;
};

TEST_P(KeyDecoderTerms, HostileBytesGiveNoKeyAndTheNextKeyComesThrough) {
    for (const std::string& input : test_support::kHostileKeyBytes) {
        SCOPED_TRACE(::testing::PrintToString(input.substr(0, 16)) + " of " + std::to_string(input.size()) + " bytes");
        std::deque<KeyEntry> keys;
        decode_key_bytes(decoder, input, keys);
        release_held_keys(decoder, keys);
        // The release does not end a control string whose text has begun: an input that left one
        // open would swallow this n.
        decode_key_bytes(decoder, "n", keys);
        // Stops the test here, since back() on an empty deque is undefined.
        ASSERT_FALSE(keys.empty());
        EXPECT_EQ((KeyEntry{'n', 0}), keys.back());
        keys.pop_back();
        // Nothing comes before it, but Alt-Esc (which gives nothing) for a run of Esc.
        if (!input.starts_with("\x1b\x1b")) {
            EXPECT_TRUE(keys.empty());
        }
        // The filter pairs the Escs: four give two Alt-Esc units, the second only on release.
        for (const KeyEntry& key : keys) EXPECT_EQ(kUnlisted, key);
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeyDecoderTerms, ::testing::Values("xterm", nullptr),
                         [](const auto& info) { return std::string(info.param == nullptr ? "unset" : info.param); });

}  // namespace
}  // namespace wendrak
