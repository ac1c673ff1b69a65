// CLexer speed on a generated C-like source, against a plain pass over the same bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>

#include "Core/Lexer.h"

using namespace DrovaneEngine;

namespace {

// A single-character operator has its own character code as its kind. The longer ones run from 256
// to 274, above any character code, so the two groups can't clash; a new operator must also stay
// below the keywords, which start at 512.
const COperatorToken _aotOperators[] = {
    {"+", '+'},  {"-", '-'},  {"*", '*'},   {"/", '/'},  {"%", '%'},   {"=", '='},   {"<", '<'},  {">", '>'},
    {";", ';'},  {",", ','},  {".", '.'},   {"(", '('},  {")", ')'},   {"{", '{'},   {"}", '}'},  {"[", '['},
    {"]", ']'},  {"!", '!'},  {"&", '&'},   {"|", '|'},  {"^", '^'},   {"~", '~'},   {"?", '?'},  {":", ':'},
    {"+=", 256}, {"-=", 257}, {"*=", 258},  {"/=", 259}, {"==", 260},  {"!=", 261},  {"<=", 262}, {">=", 263},
    {"&&", 264}, {"||", 265}, {"<<", 266},  {">>", 267}, {"<<=", 268}, {">>=", 269}, {"++", 270}, {"--", 271},
    {"->", 272}, {"::", 273}, {"...", 274}, {"", -1},
};

// Kinds 512 to 537, clear of the operators' range. Outside comments and strings, MakeSource emits
// only "if", "var", "INDEX", "CString" and "this" of these; the others just fill the table.
const CKeywordToken _aktKeywords[] = {
    {"if", 512},    {"else", 513},     {"while", 514},  {"for", 515},   {"return", 516},
    {"break", 517}, {"continue", 518}, {"switch", 519}, {"case", 520},  {"default", 521},
    {"class", 522}, {"function", 523}, {"var", 524},    {"INDEX", 525}, {"FLOAT", 526},
    {"BOOL", 527},  {"CString", 528},  {"state", 529},  {"wait", 530},  {"autowait", 531},
    {"new", 532},   {"delete", 533},   {"this", 534},   {"TRUE", 535},  {"FALSE", 536},
    {"NULL", 537},  {"", -1},
};

// A deterministic C-like source of about the given size: declarations, expressions, calls,
// numbers of every form, strings with escapes, and both kinds of comment.
std::string MakeSource(size_t szTarget) {
  // The fixed seed makes the text depend on szTarget alone within one build, so BM_LexerTokens and
  // BM_LexerReferenceByteSum work on the same bytes for equal arguments.
  std::mt19937 rng(2024);
  static const char* const astrNames[] = {
      "iCount",  "fSpeed",    "penTarget",    "m_vPosition", "strName", "i",    "j",  "tmNow",
      "bActive", "GetHealth", "SetPlacement", "aenEnemies",  "ctItems", "_tmp", "x2", "ReceiveDamage",
  };
  static const char* const astrOps[] = {
      "+", "-", "*", "/", "==", "!=", "<=", ">=", "&&", "||", "<<", ">>", "->"};
  auto Name = [&]() { return std::string(astrNames[rng() % std::size(astrNames)]); };
  auto Number = [&]() -> std::string {
    switch (rng() % 5) {
      case 0:
        return std::to_string(rng() % 1000);
      case 1:
        // The decimal digits are read as hex digits and the F is one more of them, not a suffix:
        // 123 gives 0x123F.
        return "0x" + std::to_string(rng() % 100000) + "F";
      case 2:
        return std::to_string(rng() % 100) + "." + std::to_string(rng() % 1000) + "f";
      case 3:
        return "1.5e-" + std::to_string(rng() % 10);
      default:
        // Starts with the dot, so the lexer must tell a number such as .42 from the "." operator.
        return "." + std::to_string(rng() % 100);
    }
  };
  std::string str;
  // Lines are added whole while the text is shorter than szTarget, so the last one may run past
  // it. The spare 256 bytes hold the longest line, so str doesn't have to grow.
  str.reserve(szTarget + 256);
  while (str.size() < szTarget) {
    switch (rng() % 8) {
      case 0:
        str += "// " + Name() + " is updated here once per frame\n";
        break;
      case 1:
        str += "/* block comment about " + Name() + "\n   spanning two lines */\n";
        break;
      case 2:
        str += "var INDEX " + Name() + " = " + Number() + ";\n";
        break;
      case 3:
        // The source receives a backslash and a quote, and a backslash and an n, as separate
        // characters. The lexer therefore meets real escapes, and the string stays on one line.
        str += "  CString " + Name() + " = \"text with \\\"quotes\\\" and \\n escapes\";\n";
        break;
      case 4:
        str += "  if (" + Name() + " " + astrOps[rng() % std::size(astrOps)] + " " + Number() + ") {\n";
        break;
      case 5:
        str += "    " + Name() + "(" + Name() + ", " + Number() + ", this->" + Name() + ");\n";
        break;
      case 6:
        str += "    " + Name() + " += " + Name() + "[" + Number() + "] * " + Name() + ";\n";
        break;
      default:
        // Drawn independently of the opening brace in case 4, so braces needn't balance. The text
        // is fit for lexing, not for parsing.
        str += "  }\n";
        break;
    }
  }
  return str;
}

// The reference: one plain pass over the bytes (a byte sum plus a line count with memchr).
ULONG ByteSum(const std::string& str) {
  ULONG ulSum = 0;
  for (unsigned char ch : str) ulSum += ch;
  INDEX ctLines = 0;
  // Each search covers what is left up to the end, and pch++ steps past the newline just found. In
  // "a\nb\n" the hits are at 1 and 3; then the remaining length is 0, memchr returns null and the
  // count is 2.
  for (const char* pch = str.data();
       (pch = static_cast<const char*>(memchr(pch, '\n', str.data() + str.size() - pch))) != nullptr; pch++) {
    ctLines++;
  }
  // Joining both results in the return value keeps the compiler from dropping either pass.
  return ulSum + ULONG(ctLines);
}

// Mean seconds of one call of fn. ctRuns must be above zero, and fn has to keep its own result
// alive, as it is ignored here.
double SecondsOf(auto&& fn, INDEX ctRuns) {
  const auto tmStart = std::chrono::steady_clock::now();
  for (INDEX i = 0; i < ctRuns; i++) fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - tmStart).count() / ctRuns;
}

// Reads up to the end-of-input token, which isn't counted.
INDEX LexAll(CLexer& lex) {
  INDEX ctTokens = 0;
  while (lex.GetNextToken_t()->tk_iKind != TOKEN_ENDOFINPUT) ctTokens++;
  return ctTokens;
}

// Argument: source size in KiB (about 60 bytes per line: 300 KiB is about 5,000 lines).
void BM_LexerTokens(benchmark::State& state) {
  // The argument is in KiB: 300 asks for 307,200 bytes. The text is made before the timed loop.
  const std::string str = MakeSource(size_t(state.range(0)) * 1024);
  CLexer lex;
  lex.SetOperatorTable(_aotOperators);
  lex.SetKeywordTable(_aktKeywords);
  lex.PrepareInputText("Bench/source.es", str.data(), INDEX(str.size()));

  // Measured once ahead of the loop, as the mean of five passes, so it adds nothing to the lexing
  // time it is compared with.
  const double dReference = SecondsOf([&]() { benchmark::DoNotOptimize(ByteSum(str)); }, 5);
  INDEX ctTokens = 0;
  double dLexing = 0.0;
  for (auto _ : state) {
    const auto tmStart = std::chrono::steady_clock::now();
    // Called before each pass because LexAll leaves the lexer at the end of the input; its cost is
    // counted as lexing.
    lex.Init();
    ctTokens = LexAll(lex);
    dLexing += std::chrono::duration<double>(std::chrono::steady_clock::now() - tmStart).count();
    benchmark::DoNotOptimize(ctTokens);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(str.size()));
  state.counters["tokens"] = double(ctTokens);
  // The total over all iterations, which kIsRate divides by the measured time: 1,000 tokens in 50
  // iterations over 2 seconds give 25,000 per second.
  state.counters["tokens_per_s"] =
      benchmark::Counter(double(ctTokens) * double(state.iterations()), benchmark::Counter::kIsRate);
  // How many times slower than the plain pass over the same bytes.
  state.counters["x_bytesum"] = (dLexing / double(state.iterations())) / dReference;
}
BENCHMARK(BM_LexerTokens)->Arg(300)->Arg(10 * 1024)->Unit(benchmark::kMillisecond);

// Runs the reference pass as a benchmark of its own with the same sizes, so its bytes per second
// can be set beside those of BM_LexerTokens.
void BM_LexerReferenceByteSum(benchmark::State& state) {
  const std::string str = MakeSource(size_t(state.range(0)) * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(ByteSum(str));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(str.size()));
}
BENCHMARK(BM_LexerReferenceByteSum)->Arg(300)->Arg(10 * 1024)->Unit(benchmark::kMillisecond);

}  // namespace
