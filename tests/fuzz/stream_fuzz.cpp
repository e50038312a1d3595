// The library's streaming encoder and decoder, given any input cut into
// chunks of any lengths, write what its whole-buffer calls write. The cuts
// follow from the input's first four bytes, so that the fuzzer steers them.
#include <cstdint>
#include <cstring>
#include <string>

#include "dmcodec.h"
#include "fuzz_support.h"

namespace {

// Chunk lengths of every size class: within a byte's codes, around a few
// bytes, around a lane group, and past one.
class Cuts {
public:
    // An input shorter than four bytes fills only the first bytes of the state, and the others
    // stay 0. The low bit is set because a xorshift never leaves 0: every chunk would then have
    // length 0 and run_in_chunks would never end.
    explicit Cuts(const PlacedBytes& input) {
        std::memcpy(&state_, input.data(), input.size() < sizeof state_ ? input.size() : sizeof state_);
        state_ |= 1U;
    }

    // Steps the xorshift state; its top two bits then pick the limit, and the remainder is a
    // length from 0 to limit - 1. State 1 becomes 270369, whose top bits pick 8, so the chunk
    // length is 270369 % 8 = 1.
    std::size_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        const std::uint32_t limits[] = {8, 65, 4097, 70000};
        return state_ % limits[state_ >> 30];
    }

private:
    std::uint32_t state_ = 0;
};

// Chunks of length 0 are passed to write as well. Each call writes where the counts reported so
// far end, so a wrong count shows up as a wrong output.
template <class Write>
fuzz::Bytes run_in_chunks(const PlacedBytes& input, std::size_t output_length, Write write) {
    // With the spare byte, a converter that writes one byte too many returns a longer output,
    // which expect_same then reports.
    fuzz::Bytes output(output_length + 1);
    Cuts cuts(input);
    std::size_t done = 0;
    std::size_t written = 0;
    while (done < input.size()) {
        std::size_t chunk = cuts.next();
        chunk = chunk < input.size() - done ? chunk : input.size() - done;
        written += write(input.data() + done, chunk, output.data() + written, output.size() - written);
        done += chunk;
    }
    output.resize(written);
    return output;
}

void check_status(const char* what, const PlacedBytes& input, dm_status status) {
    if (status != DM_OK) {
        fuzz::fail(what, input, dm_status_text(status));
    }
}

}  // namespace

// The same bytes serve first as samples to pack, then as a stream to expand, so the decoder also
// meets streams no encoder wrote.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const PlacedBytes input = fuzz::place_input(data, size);
    const auto* samples = reinterpret_cast<const std::int8_t*>(input.data());

    fuzz::Bytes whole_stream(dm_packed_length(input.size()));
    check_status("whole pack", input, dm_pack(samples, input.size(), whole_stream.data(), whole_stream.size()));
    dm_encoder encoder;
    dm_encoder_init(&encoder);
    const fuzz::Bytes stream = run_in_chunks(
        input, whole_stream.size(),
        [&](const std::uint8_t* chunk, std::size_t length, std::uint8_t* out, std::size_t room) {
            std::size_t written = 0;
            check_status(
                "encoder write", input,
                dm_encoder_write(&encoder, reinterpret_cast<const std::int8_t*>(chunk), length, out, room, &written));
            return written;
        });
    std::size_t uncoded = 0;
    check_status("encoder end", input, dm_encoder_end(&encoder, &uncoded));
    fuzz::expect_same("streaming encoder", input, stream, whole_stream);
    // Eight samples fill one byte of codes, so of 13 samples the last 5 must be reported as left
    // over.
    if (uncoded != input.size() % 8) {
        fuzz::fail("streaming encoder", input, std::to_string(uncoded) + " samples reported without codes");
    }

    std::size_t staircase_length = 0;
    check_status("expanded length", input, dm_expanded_length(input.size(), &staircase_length));
    fuzz::Bytes whole_staircase(staircase_length);
    check_status("whole expand", input,
                 dm_expand(input.data(), input.size(), reinterpret_cast<std::int8_t*>(whole_staircase.data()),
                           whole_staircase.size()));
    dm_decoder decoder;
    dm_decoder_init(&decoder);
    fuzz::Bytes staircase = run_in_chunks(
        input, staircase_length,
        [&](const std::uint8_t* chunk, std::size_t length, std::uint8_t* out, std::size_t room) {
            std::size_t written = 0;
            check_status(
                "decoder write", input,
                dm_decoder_write(&decoder, chunk, length, reinterpret_cast<std::int8_t*>(out), room, &written));
            return written;
        });
    std::size_t written = 0;
    std::int8_t starting_level = 0;
    // The end call may still hand out one level, the starting one. It comes before everything the
    // chunks gave, so it is inserted at the front, and only if written says it was stored.
    check_status("decoder end", input, dm_decoder_end(&decoder, &starting_level, 1, &written));
    if (written == 1) {
        staircase.insert(staircase.begin(), static_cast<std::uint8_t>(starting_level));
    }
    fuzz::expect_same("streaming decoder", input, staircase, whole_staircase);
    return 0;
}
