// The generated 100,000-line script source of the parser benchmark, shared with the benchmarks
// that compare other parsers against the script parser on it.
#pragma once

#include <string>

#include "Core/Types.h"

namespace DrovaneEngine {
namespace benchsrc {

constexpr INDEX BENCH_LINES = 100000;

// Classes, members with editor data, functions with loops, conditions and calls, enums and
// global functions, in the proportions of an ordinary entity script.
inline const std::string& GeneratedSource() {
  static const std::string _str = [] {
    static const char* const _astrLines[] = {
        "ver(1) struct CThing%N : CEntity {",
        "  var SLONG m_iCount;",
        "  var FLOAT m_fSpeed; _(\"Speed\" min = \"0\") flags(SMF_EDIT | SMF_BROWSE)",
        "  var Handle<CThing%N> m_hOther;",
        "  function SLONG Step(SLONG iDelta, FLOAT fScale) {",
        "    var SLONG i = 0;",
        "    for (i = 0; i < iDelta; i += 1) {",
        "      m_iCount = m_iCount + i * 2 - (iDelta << 1);",
        "      if (m_iCount > 100 && fScale != 0.0) {",
        "        m_fSpeed = m_fSpeed * fScale + cast(FLOAT, i);",
        "      } else {",
        "        conInfo(\"count %1\", m_iCount);",
        "      }",
        "    }",
        "    return m_iCount;",
        "  }",
        "  state Idle { function void Enter() {} { Wait: sleep(0.5); gotostate Idle; } }",
        "};",
        "enum EMode%N { Idle, Walk = 2, Run, };",
        "function void Helper%N(CThing%N* p) { p->Step(3, 1.5); p.m_hOther = memNew(CThing%N); }",
    };
    std::string str;
    INDEX ctLines = 0;
    for (INDEX iBlock = 0; ctLines < BENCH_LINES; iBlock++) {
      for (const char* strLine : _astrLines) {
        if (ctLines == BENCH_LINES) break;
        std::string strOut = strLine;
        for (size_t i = strOut.find("%N"); i != std::string::npos; i = strOut.find("%N")) {
          strOut.replace(i, 2, std::to_string(iBlock));
        }
        str += strOut + "\n";
        ctLines++;
      }
    }
    return str;
  }();
  return _str;
}

}  // namespace benchsrc
}  // namespace DrovaneEngine
