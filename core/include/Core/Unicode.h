// UTF-8 / UTF-16 conversion and the character tests.
#pragma once

#include "Core/String.h"
#include "Core/Types.h"

namespace DrovaneEngine {

// Decodes UTF-8; every byte that does not start a complete, valid sequence becomes U+FFFD and
// decoding goes on with the next byte. Code points above U+FFFF become surrogate pairs.
CWString strUTF8ToUTF16(const CString& str);
// Encodes UTF-16; an unpaired surrogate becomes U+FFFD.
CString strUTF16ToUTF8(const CWString& wstr);
// One unit per byte; bytes 128..255 are taken as Latin-1.
CWString strASCIIToUTF16(const char* str);

// Decodes the UTF-8 character at iBytePos (which must lie within the text, terminator included)
// and advances past it. An invalid byte gives U+FFFD and advances by 1; a character above U+FFFF
// gives U+FFFD and advances past its four bytes. At the terminator: 0, and no advance.
UWORD strReadWChar(const char* str, INDEX& iBytePos);
// The same, without advancing.
UWORD strGetWChar(const char* str, INDEX iBytePos);

// Unicode white space (9..13, 32, 0x85, 0xA0, 0x1680, 0x2000..0x200A, 0x2028, 0x2029, 0x202F,
// 0x205F, 0x3000).
BOOL wchIsSpace(UWORD wch);
// A byte of text: 9, 10, 13, 32..126 and every byte from 128 up (UTF-8).
BOOL chIsValidChar(char ch);
BOOL chIsAlpha(char ch);     // ASCII letters
BOOL chIsDigit(char ch);     // ASCII digits
BOOL chIsSpace(char ch);     // 9..13 and 32
BOOL chIsAlphaNum(char ch);  // ASCII letters, digits and "_"

}  // namespace DrovaneEngine
