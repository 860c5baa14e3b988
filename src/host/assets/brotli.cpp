/*
 * Decompresses one Brotli stream held wholly in memory, by driving the library's streaming decoder
 * in a loop and gathering its output chunk by chunk.
 */
#include "host/assets/brotli.hpp"

#include <brotli/decode.h>

#include <memory>

namespace mivra::host::assets {

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out;
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  for (;;) {
    // Offering no output space makes the decoder keep decoded bytes in its own buffer, to be taken
    // below.
    std::size_t available_out = 0;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
    // The decoder lends its own output buffer; take everything it holds so far.
    std::size_t size = 0;
    const std::uint8_t* chunk = BrotliDecoderTakeOutput(decoder.get(), &size);
    out.insert(out.end(), chunk, chunk + size);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Success means only that the stream reached its own end, so input may still be left over.
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // Goes on with the outer loop; the call has already advanced next_in and available_in.
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the whole stream was given: it is cut short
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace mivra::host::assets
