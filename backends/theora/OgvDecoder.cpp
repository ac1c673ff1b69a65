// The Ogg demuxer with its Theora and Vorbis decoders.
#include "OgvDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Exception.h"
#include "Core/Format.h"

namespace DrovaneEngine {

namespace {

// One read request. The same size is asked of the sync buffer, of the stream and, when loading at
// once, of each growth of the vector.
constexpr SLONG OGV_READ_CHUNK = 64 * 1024;
constexpr SQUAD OGV_MAX_WHOLE_FILE = SQUAD(1) << 31;

[[noreturn]] void Fail(const char* str) { throw CSimpleException(str); }

}  // namespace

COgvDecoder::COgvDecoder() {
  // The structures set up here can be cleared whether or not a file was ever read. The two stream
  // states and the Vorbis synthesis state stay raw until their flags are set, so the destructor
  // tests those flags first.
  ogg_sync_init(&od_oy);
  th_info_init(&od_ti);
  th_comment_init(&od_tc);
  vorbis_info_init(&od_vi);
  vorbis_comment_init(&od_vc);
}

COgvDecoder::~COgvDecoder() {
  // The block goes before the synthesis state it was made from, and both before od_vi, which the
  // synthesis state refers to.
  if (od_bVorbisDSP) {
    vorbis_block_clear(&od_vb);
    vorbis_dsp_clear(&od_vd);
  }
  vorbis_comment_clear(&od_vc);
  vorbis_info_clear(&od_vi);
  if (od_ptd != nullptr) th_decode_free(od_ptd);
  if (od_ptsi != nullptr) th_setup_free(od_ptsi);
  th_comment_clear(&od_tc);
  th_info_clear(&od_ti);
  if (od_bTheora) ogg_stream_clear(&od_osTheora);
  if (od_bVorbis) ogg_stream_clear(&od_osVorbis);
  ogg_sync_clear(&od_oy);
}

void COgvDecoder::SetSource(CStream* pstrm) { od_pstrm = pstrm; }

void COgvDecoder::LoadWholeSource_t(CStream& strm) {
  od_aubWhole.clear();
  od_iWholePos = 0;
  for (;;) {
    const size_t ct = od_aubWhole.size();
    // The end shows only when a read returns nothing, so room for one more chunk must still fit
    // under the limit. The longest source that loads is therefore 2^31 - 65536 = 2147418112 bytes.
    if (SQUAD(ct) + OGV_READ_CHUNK > OGV_MAX_WHOLE_FILE)
      Fail("The movie file is too large to be read at once.");
    od_aubWhole.resize(ct + OGV_READ_CHUNK);
    const SLONG sl = strm.ReadPartial_t(&od_aubWhole[ct], OGV_READ_CHUNK);
    // Cuts the vector back to what was really read. A short read of 1000 bytes leaves ct + 1000,
    // and a failed or empty one leaves ct.
    od_aubWhole.resize(ct + size_t(std::max<SLONG>(sl, 0)));
    if (sl <= 0) break;
  }
  // A null stream makes ReadSource_t serve from od_aubWhole from here on.
  od_pstrm = nullptr;
}

SLONG COgvDecoder::ReadSource_t(char* pch, SLONG slBytes) {
  if (od_pstrm != nullptr) return od_pstrm->ReadPartial_t(pch, slBytes);
  // Near the end this gives fewer bytes than asked, and 0 once all is used, which ReadPage_t takes
  // as the end of the file.
  const size_t ct = std::min(size_t(slBytes), od_aubWhole.size() - od_iWholePos);
  if (ct > 0) memcpy(pch, &od_aubWhole[od_iWholePos], ct);
  od_iWholePos += ct;
  return SLONG(ct);
}

BOOL COgvDecoder::ReadPage_t() {
  ogg_page og;
  for (;;) {
    // Pages already buffered are handed out before the end-of-file flag is looked at, so the last
    // read can still yield several pages, one per call.
    const int r = ogg_sync_pageout(&od_oy, &og);
    if (r < 0) Fail("The movie file holds a damaged page (bad capture or checksum).");
    if (r > 0) break;
    if (od_bEOF) return FALSE;
    char* pch = ogg_sync_buffer(&od_oy, OGV_READ_CHUNK);
    if (pch == nullptr) Fail("Out of memory while reading the movie file.");
    const SLONG sl = ReadSource_t(pch, OGV_READ_CHUNK);
    if (sl <= 0) {
      od_bEOF = TRUE;
      // Bytes that never made a whole page: the file was cut short.
      if (od_oy.fill > od_oy.returned) Fail("The movie file ends in the middle of a page.");
      return FALSE;
    }
    // The sync layer must be told the count really read, not the size asked for, or it would parse
    // bytes that were never filled in.
    ogg_sync_wrote(&od_oy, sl);
    od_sqBytesRead += sl;
  }
  if (ogg_page_bos(&og)) {
    // A new logical stream: only while the headers are read, and only the first of each kind.
    if (od_ptd != nullptr) return TRUE;
    ogg_stream_state os;
    ogg_stream_init(&os, ogg_page_serialno(&og));
    ogg_stream_pagein(&os, &og);
    ogg_packet op;
    // Peeking leaves the packet in place, so the same one can be tried as a Theora header and then
    // as a Vorbis one.
    if (ogg_stream_packetpeek(&os, &op) == 1) {
      if (!od_bTheora && th_decode_headerin(&od_ti, &od_tc, &od_ptsi, &op) > 0) {
        // Takes the identification header out of the stream, so ReadHeaders_t has just two more
        // packets to collect for this codec.
        ogg_stream_packetout(&os, &op);
        // A plain struct copy hands the buffers of os over to the member, so os must not be
        // cleared on this path. The destructor frees them through od_bTheora.
        od_osTheora = os;
        od_bTheora = TRUE;
        return TRUE;
      }
      if (!od_bVorbis && vorbis_synthesis_idheader(&op) == 1) {
        if (vorbis_synthesis_headerin(&od_vi, &od_vc, &op) != 0) {
          ogg_stream_clear(&os);
          Fail("The movie's Vorbis identification header is wrong.");
        }
        ogg_stream_packetout(&os, &op);
        od_osVorbis = os;
        od_bVorbis = TRUE;
        return TRUE;
      }
    }
    ogg_stream_clear(&os);  // a stream of another kind: its pages are skipped
    return TRUE;
  }
  // The page is offered to both streams. ogg_stream_pagein refuses a page whose serial number is
  // not its own, so each one lands in at most one stream.
  if (od_bTheora) ogg_stream_pagein(&od_osTheora, &og);
  if (od_bVorbis) ogg_stream_pagein(&od_osVorbis, &og);
  return TRUE;
}

void COgvDecoder::ReadHeaders_t() {
  INDEX ctTheora = 0, ctVorbis = 0;  // header packets taken after the first
  for (;;) {
    ogg_packet op;
    // Stops after the comment and setup headers. A further packet is already picture data and must
    // stay queued for DecodeFrame_t.
    while (od_bTheora && ctTheora < 2 && ogg_stream_packetout(&od_osTheora, &op) == 1) {
      if (th_decode_headerin(&od_ti, &od_tc, &od_ptsi, &op) <= 0)
        Fail("The movie's Theora headers are wrong.");
      ctTheora++;
    }
    while (od_bVorbis && ctVorbis < 2 && ogg_stream_packetout(&od_osVorbis, &op) == 1) {
      if (vorbis_synthesis_headerin(&od_vi, &od_vc, &op) != 0) Fail("The movie's Vorbis headers are wrong.");
      ctVorbis++;
    }
    // Ogg puts the first pages of all streams ahead of any other page, so once Theora's later
    // headers have arrived, od_bVorbis already tells whether there is sound to wait for.
    if (od_bTheora && ctTheora == 2 && (!od_bVorbis || ctVorbis == 2)) break;
    if (od_sqBytesRead > OGV_MAX_HEADER_BYTES) Fail("The movie's headers are missing.");
    if (!ReadPage_t()) {
      Fail(od_bTheora ? "The movie file ends before its headers are complete."
                      : "The file holds no Theora video stream.");
    }
  }
  // The picture and the rates, before anything is allocated for them.
  if (od_ti.pic_width == 0 || od_ti.pic_height == 0 || od_ti.frame_width > ogg_uint32_t(OGV_MAX_SIDE) ||
      od_ti.frame_height > ogg_uint32_t(OGV_MAX_SIDE)) {
    Fail(strPrintF("The movie's frames of %1 x %2 pixels are beyond 8192 x 8192.", od_ti.frame_width,
                   od_ti.frame_height)
             .c_str());
  }
  // The zero tests come first because the division needs them. It is a whole-number division:
  // 30000/1001 gives 29 and passes, 1001/1 gives 1001 and is refused.
  if (od_ti.fps_numerator == 0 || od_ti.fps_denominator == 0 ||
      od_ti.fps_numerator / od_ti.fps_denominator > 1000) {
    Fail(
        strPrintF("The movie's frame rate %1/%2 is not playable.", od_ti.fps_numerator, od_ti.fps_denominator)
            .c_str());
  }
  if (od_ti.pixel_fmt != TH_PF_420 && od_ti.pixel_fmt != TH_PF_422 && od_ti.pixel_fmt != TH_PF_444) {
    Fail("The movie's pixel layout is not supported.");
  }
  if (od_bVorbis && (od_vi.rate < OGV_MIN_RATE || od_vi.rate > OGV_MAX_RATE || od_vi.channels < 1 ||
                     od_vi.channels > OGV_MAX_CHANNELS)) {
    Fail(strPrintF("The movie's audio of %1 channels at %2 Hz is not playable.", od_vi.channels, od_vi.rate)
             .c_str());
  }
  // From here on a non-null od_ptd also tells ReadPage_t to ignore the first pages of new streams.
  od_ptd = th_decode_alloc(&od_ti, od_ptsi);
  if (od_ptd == nullptr) Fail("The movie's Theora headers are wrong.");
  if (od_bVorbis) {
    if (vorbis_synthesis_init(&od_vd, &od_vi) != 0) Fail("The movie's Vorbis headers are wrong.");
    vorbis_block_init(&od_vd, &od_vb);
    od_bVorbisDSP = TRUE;
  }
}

// Pages read while looking for video also queue their audio in od_osVorbis, and DecodeAudio_t does
// the same the other way round, so the two may be called in any mix once ReadHeaders_t is done.
BOOL COgvDecoder::DecodeFrame_t() {
  ogg_packet op;
  for (;;) {
    const int r = ogg_stream_packetout(&od_osTheora, &op);
    if (r < 0) Fail("The movie's video data has a gap.");
    if (r > 0) break;
    if (!ReadPage_t()) return FALSE;
  }
  ogg_int64_t iGranule = 0;
  const int r = th_decode_packetin(od_ptd, &op, &iGranule);
  // TH_DUPFRAME means that the packet repeats the previous picture. It still counts as a frame, so
  // the caller's timing stays right.
  if (r != 0 && r != TH_DUPFRAME) Fail("The movie holds a damaged video packet.");
  return TRUE;
}

void COgvDecoder::OutputFrame() {
  th_ycbcr_buffer ycbcr;
  if (th_decode_ycbcr_out(od_ptd, ycbcr) != 0) return;
  const SLONG w = SLONG(od_ti.pic_width), h = SLONG(od_ti.pic_height);
  const SLONG x0 = SLONG(od_ti.pic_x), y0 = SLONG(od_ti.pic_y);
  // Rounded up so that an odd last column or row keeps its chroma: a picture 5 wide gets 3
  // samples, taken at pixels 0, 2 and 4.
  const SLONG wc = (w + 1) / 2, hc = (h + 1) / 2;
  od_aubY.resize(size_t(w) * size_t(h));
  od_aubU.resize(size_t(wc) * size_t(hc));
  od_aubV.resize(size_t(wc) * size_t(hc));
  for (SLONG y = 0; y < h; y++) {
    memcpy(&od_aubY[size_t(y) * size_t(w)], ycbcr[0].data + ptrdiff_t(y0 + y) * ycbcr[0].stride + x0,
           size_t(w));
  }
  // Chroma decimation of the source: 4:2:0 halves both ways, 4:2:2 only across, 4:4:4 neither.
  const int sx = od_ti.pixel_fmt == TH_PF_444 ? 0 : 1;
  // With y0 = 4 and y = 3 the wanted picture row is 10. In 4:2:0 its chroma lies in row 10 >> 1 =
  // 5, in the other two layouts in row 10 itself.
  const int sy = od_ti.pixel_fmt == TH_PF_420 ? 1 : 0;
  for (INDEX iPlane = 1; iPlane <= 2; iPlane++) {
    const th_img_plane& ip = ycbcr[iPlane];
    UBYTE* pubDst = iPlane == 1 ? od_aubU.data() : od_aubV.data();
    for (SLONG y = 0; y < hc; y++) {
      const UBYTE* pubRow = ip.data + ptrdiff_t((y0 + 2 * y) >> sy) * ip.stride;
      UBYTE* pubOut = pubDst + size_t(y) * size_t(wc);
      // With halved chroma the samples lie side by side: x0 = 6 reads 3, 4, 5, so the row is
      // copied whole. In 4:4:4 the loop steps by two: x0 = 6 reads 6, 8, 10.
      if (sx == 1 && (x0 & 1) == 0) {
        memcpy(pubOut, pubRow + (x0 >> 1), size_t(wc));
      } else {
        for (SLONG x = 0; x < wc; x++) pubOut[x] = pubRow[(x0 + 2 * x) >> sx];
      }
    }
  }
}

BOOL COgvDecoder::DecodeAudio_t(std::vector<SWORD>& asw, SLONG ctMaxFrames) {
  if (!od_bVorbisDSP || od_bAudioEnded) return FALSE;
  const SLONG ctChannels = SLONG(od_vi.channels);
  SLONG ctDone = 0;
  while (ctDone < ctMaxFrames) {
    float** ppf = nullptr;
    const int ct = vorbis_synthesis_pcmout(&od_vd, &ppf);
    if (ct > 0) {
      // Takes no more than the caller still wants. The rest stays in the synthesis state, as only
      // n frames are reported read below, and opens the next call.
      const SLONG n = std::min(SLONG(ct), ctMaxFrames - ctDone);
      const size_t iBase = asw.size();
      asw.resize(iBase + size_t(n) * size_t(ctChannels));
      SWORD* psw = &asw[iBase];
      for (SLONG i = 0; i < n; i++) {
        for (SLONG c = 0; c < ctChannels; c++) {
          // Full scale 1.0 becomes 32767. Vorbis output can overshoot, so it is clamped before the
          // cast: -1.2 gives about -39320 and is stored as -32768 instead of wrapping round.
          const float f = ppf[c][i] * 32767.0f;
          *psw++ = SWORD(f >= 32767.0f ? 32767 : f <= -32768.0f ? -32768 : SLONG(lrintf(f)));
        }
      }
      vorbis_synthesis_read(&od_vd, n);
      ctDone += n;
      continue;
    }
    ogg_packet op;
    const int r = ogg_stream_packetout(&od_osVorbis, &op);
    if (r < 0) Fail("The movie's audio data has a gap.");
    if (r == 0) {
      if (!ReadPage_t()) {
        // Samples appended before the end still make this call return TRUE; the next one returns
        // FALSE at once.
        od_bAudioEnded = TRUE;
        break;
      }
      continue;
    }
    if (vorbis_synthesis(&od_vb, &op) != 0) Fail("The movie holds a damaged audio packet.");
    // The loop then goes back to vorbis_synthesis_pcmout. The first audio packet yields no
    // samples, because each block is overlapped with the one before it, so more packets are simply
    // fetched.
    vorbis_synthesis_blockin(&od_vd, &od_vb);
  }
  return ctDone > 0;
}

}  // namespace DrovaneEngine
