// ADPCM-64: the 4-bit IMA code in blocks of 64 samples per channel, decoded for both back-ends
// and encoded for the platform-2 wave files.
#include <cstring>

#include "media/SfxBackEnd.h"

namespace DrovaneEngine {

namespace {

// Turns 16-bit samples into 4-bit codes and back, one block per channel at a time. Both directions
// run the same Step over a predictor and a step index, so the encoder knows what the decoder will
// rebuild. Each block opens with that state, which lets decoding start at any block. The two size
// functions tell a caller how much room the output needs.
constexpr SLONG _aslStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr SLONG _aslIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

SLONG Clamp(SLONG sl, SLONG slMin, SLONG slMax) { return sl < slMin ? slMin : sl > slMax ? slMax : sl; }

// One code applied to the state; the new sample.
SLONG Step(SLONG& slPredictor, SLONG& iIndex, UBYTE ubCode) {
  const SLONG slStep = _aslStepTable[iIndex];
  // An eighth of the step is part of every move, whatever the code. With predictor 0 and index 0
  // the step is 7, so code 7 adds 0 + 7 + 3 + 1 = 11 and moves the index to 8, where the step is
  // 16.
  SLONG slDiff = slStep >> 3;
  if (ubCode & 4) slDiff += slStep;
  if (ubCode & 2) slDiff += slStep >> 1;
  if (ubCode & 1) slDiff += slStep >> 2;
  slPredictor = Clamp(ubCode & 8 ? slPredictor - slDiff : slPredictor + slDiff, -32768, 32767);
  iIndex = Clamp(iIndex + _aslIndexTable[ubCode & 15], 0, 88);
  return slPredictor;
}

}  // namespace

SLONG sfxADPCM64Frames(SLONG slSize, SLONG ctChannels) {
  if (slSize <= 0 || ctChannels < 1) return 0;
  // The division comes first, so a partial block at the end counts for nothing.
  return slSize / (SFX_ADPCM64_BLOCK * ctChannels) * SFX_ADPCM64_SAMPLES;
}

SLONG sfxDecodeADPCM64(const UBYTE* pub, SLONG slSize, SLONG ctChannels, SWORD* psw) {
  const SLONG ctBlocks = sfxADPCM64Frames(slSize, ctChannels) / SFX_ADPCM64_SAMPLES;
  for (SLONG iBlock = 0; iBlock < ctBlocks; iBlock++) {
    for (SLONG iCh = 0; iCh < ctChannels; iCh++) {
      const UBYTE* pubBlock = pub + (iBlock * ctChannels + iCh) * SFX_ADPCM64_BLOCK;
      // The header holds the signed predictor, low byte first, then the index; the fourth byte is
      // not read.
      SLONG slPredictor = SWORD(UWORD(pubBlock[0] | pubBlock[1] << 8));
      SLONG iIndex = Clamp(pubBlock[2], 0, 88);  // a damaged index stays inside the table
      SWORD* pswOut = psw + iBlock * SFX_ADPCM64_SAMPLES * ctChannels + iCh;
      for (SLONG i = 0; i < SFX_ADPCM64_SAMPLES; i++) {
        // Two samples share a byte, the earlier one in the low half.
        const UBYTE ub = pubBlock[4 + i / 2];
        pswOut[i * ctChannels] = SWORD(Step(slPredictor, iIndex, (i & 1) ? UBYTE(ub >> 4) : UBYTE(ub & 15)));
      }
    }
  }
  return ctBlocks * SFX_ADPCM64_SAMPLES;
}

SLONG sfxADPCM64EncodedSize(SLONG ctFrames, SLONG ctChannels) {
  if (ctFrames <= 0 || ctChannels < 1) return 0;
  // Rounds up to whole blocks: at 64 samples a block, 65 frames need two per channel.
  return (ctFrames + SFX_ADPCM64_SAMPLES - 1) / SFX_ADPCM64_SAMPLES * SFX_ADPCM64_BLOCK * ctChannels;
}

void sfxEncodeADPCM64(const SWORD* psw, SLONG ctFrames, SLONG ctChannels, UBYTE* pub) {
  const SLONG ctBlocks = sfxADPCM64EncodedSize(ctFrames, ctChannels) / (SFX_ADPCM64_BLOCK * ctChannels);
  // The state runs on from block to block, so the decoder's restart at each header matches it.
  SLONG aslPredictor[2] = {0, 0}, aiIndex[2] = {0, 0};
  for (SLONG iBlock = 0; iBlock < ctBlocks; iBlock++) {
    for (SLONG iCh = 0; iCh < ctChannels; iCh++) {
      UBYTE* pubBlock = pub + (iBlock * ctChannels + iCh) * SFX_ADPCM64_BLOCK;
      // The codes are OR-ed in below, so the bytes must start at zero.
      memset(pubBlock, 0, size_t(SFX_ADPCM64_BLOCK));
      SLONG& slPredictor = aslPredictor[iCh & 1];
      SLONG& iIndex = aiIndex[iCh & 1];
      pubBlock[0] = UBYTE(UWORD(SWORD(slPredictor)));
      pubBlock[1] = UBYTE(UWORD(SWORD(slPredictor)) >> 8);
      pubBlock[2] = UBYTE(iIndex);
      for (SLONG i = 0; i < SFX_ADPCM64_SAMPLES; i++) {
        const SLONG iFrame = iBlock * SFX_ADPCM64_SAMPLES + i;
        const SLONG slSample = iFrame < ctFrames ? psw[iFrame * ctChannels + iCh] : 0;
        const SLONG slStep = _aslStepTable[iIndex];
        SLONG slDiff = slSample - slPredictor;
        UBYTE ubCode = 0;
        if (slDiff < 0) {
          ubCode = 8;
          slDiff = -slDiff;
        }
        // Picks the bits from large to small. With step 7 and a difference of 10, bit 4 leaves 3,
        // bit 2 leaves 0 and bit 1 stays clear: code 6, which Step turns back into 7 + 3 = 10.
        if (slDiff >= slStep) {
          ubCode |= 4;
          slDiff -= slStep;
        }
        if (slDiff >= slStep >> 1) {
          ubCode |= 2;
          slDiff -= slStep >> 1;
        }
        if (slDiff >= slStep >> 2) ubCode |= 1;
        // Follows the decoder's rounding, so the next difference is taken from the rebuilt sample
        // and errors do not pile up.
        Step(slPredictor, iIndex, ubCode);
        pubBlock[4 + i / 2] |= (i & 1) ? UBYTE(ubCode << 4) : ubCode;
      }
    }
  }
}

}  // namespace DrovaneEngine
