// Internal pieces of the formatter: the output buffer and the default float text.
#pragma once

#include <cstddef>
#include <cstring>

#include "Core/Format.h"
#include "Core/String.h"

namespace DrovaneEngine {

// A growing byte buffer that starts on the stack. After a failed allocation it stays as it was
// and gives "" as its text.
class CTextBuilder {
 public:
  CTextBuilder() = default;
  CTextBuilder(const CTextBuilder&) = delete;
  CTextBuilder& operator=(const CTextBuilder&) = delete;
  ~CTextBuilder();

  void Append(const char* pch, size_t ct) {
    if (ct > tb_ctCapacity - tb_ctUsed && !Grow(ct)) return;
    memcpy(tb_pchData + tb_ctUsed, pch, ct);
    tb_ctUsed += ct;
  }
  void AppendRepeated(char ch, size_t ct) {
    if (ct > tb_ctCapacity - tb_ctUsed && !Grow(ct)) return;
    memset(tb_pchData + tb_ctUsed, ch, ct);
    tb_ctUsed += ct;
  }
  const char* Data() const { return tb_pchData; }
  size_t Size() const { return tb_ctUsed; }
  CString ToString() const;

 private:
  bool Grow(size_t ctMore);  // FALSE when the buffer cannot take ctMore more bytes
  char tb_achInline[256];
  char* tb_pchData = tb_achInline;  // tb_achInline or owned (new[])
  size_t tb_ctUsed = 0;
  size_t tb_ctCapacity = sizeof(tb_achInline);
  bool tb_bFailed = false;
};

// The default float text: the shortest text that reads back to the same value, fixed notation
// for 0 and magnitudes from 1e-5 to below 1e16, scientific outside; "nan", "inf", "-inf".
// Writes no terminator; gives the length.
constexpr size_t FLOAT_TEXT_MAX = 48;
size_t strFloatToText(char* pchOut, FLOAT f);
size_t strDoubleToText(char* pchOut, DOUBLE d);

// Appends the formatted text to a builder.
void strAppendFormatted(CTextBuilder& tb, const char* strFormat, const CFormatArgs& args);

}  // namespace DrovaneEngine
