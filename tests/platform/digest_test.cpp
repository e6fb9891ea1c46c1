// The digest behind the names the stand-ins derive from long keys: known
// answers, above all at the lengths where the end mark and the length move
// into a second last block (55/56 and 119/120 bytes) and at whole blocks.
#include <gtest/gtest.h>

#include <string>

#include "platform/internal/digest.h"

namespace {

using qv::platform::detail::Sha256;
using qv::platform::detail::Sha256Hex;

struct Known {
  std::string text;
  const char* hex;
};

TEST(Digest, KnownAnswersAcrossBlockEnds) {
  const Known cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
  };
  for (const Known& c : cases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(Sha256Hex(c.text), c.hex);
    // The hex form spells the bytes, first byte first.
    const auto bytes = Sha256(c.text);
    EXPECT_EQ(std::stoul(std::string(c.hex, 2), nullptr, 16), bytes[0]);
    EXPECT_EQ(std::stoul(std::string(c.hex + 62, 2), nullptr, 16), bytes[31]);
  }
}

}  // namespace
