// Tests of the platform's socket calls on the loopback interface.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/Sockets.h"

using namespace DrovaneEngine;

namespace {

constexpr ULONG LOOPBACK = 0x7F000001u;

// A bound non-blocking UDP socket on the loopback interface, closed at the end.
struct CBoundSocket {
  SLONG bs_hSocket = plfOpenUDPSocket();
  UWORD bs_uwPort = 0;

  CBoundSocket() {
    EXPECT_NE(bs_hSocket, PLF_INVALID_SOCKET);
    EXPECT_TRUE(plfSetNonBlocking(bs_hSocket));
    EXPECT_TRUE(plfAllowBroadcast(bs_hSocket));
    EXPECT_TRUE(plfBind(bs_hSocket, LOOPBACK, 0));
    ULONG ulHost = 0;
    EXPECT_TRUE(plfGetLocalAddress(bs_hSocket, ulHost, bs_uwPort));
    EXPECT_EQ(ulHost, LOOPBACK);
    EXPECT_NE(bs_uwPort, 0);
  }
  ~CBoundSocket() { EXPECT_TRUE(plfCloseSocket(bs_hSocket)); }
};

TEST(PlatformSocketsTest, DatagramsTravelBetweenLoopbackSocketsWithTheirSender) {
  CBoundSocket bsA, bsB;
  const UBYTE aub[] = {1, 2, 3, 0, 255};
  ASSERT_EQ(plfSendTo(bsA.bs_hSocket, aub, sizeof(aub), LOOPBACK, bsB.bs_uwPort), SLONG(sizeof(aub)));
  UBYTE aubIn[16] = {};
  ULONG ulHost = 0;
  UWORD uwPort = 0;
  CPlatformSocketAddress psa;
  SLONG sl = -1;
  // Loopback delivery is immediate but the socket is non-blocking: try a bounded number of times.
  for (INDEX i = 0; i < 1000 && sl < 0; i++)
    sl = plfReceiveFrom(bsB.bs_hSocket, aubIn, sizeof(aubIn), ulHost, uwPort, &psa);
  ASSERT_EQ(sl, SLONG(sizeof(aub)));
  EXPECT_EQ(memcmp(aubIn, aub, sizeof(aub)), 0);
  EXPECT_EQ(ulHost, LOOPBACK);
  EXPECT_EQ(uwPort, bsA.bs_uwPort);
  // The system's form of the sender: family AF_INET (2), then the port in network order.
  EXPECT_EQ(psa.psa_aubBytes[0] | (psa.psa_aubBytes[1] << 8), 2);
  EXPECT_EQ(UWORD((psa.psa_aubBytes[2] << 8) | psa.psa_aubBytes[3]), bsA.bs_uwPort);
  EXPECT_EQ(reinterpret_cast<const UBYTE*>(plfSocketAddressOf(psa)), psa.psa_aubBytes);

  // Nothing more waits: a failure that says the call would block, and the sender is untouched.
  ulHost = 7;
  EXPECT_EQ(plfReceiveFrom(bsB.bs_hSocket, aubIn, sizeof(aubIn), ulHost, uwPort, nullptr), -1);
  EXPECT_EQ(plfGetLastSocketError(), 10035);
  EXPECT_EQ(ulHost, 7u);
}

TEST(PlatformSocketsTest, ALongerDatagramIsCutAndReportsItsRealLength) {
  CBoundSocket bsA, bsB;
  std::vector<UBYTE> aub(1200);
  for (size_t i = 0; i < aub.size(); i++) aub[i] = UBYTE(i);
  ASSERT_EQ(plfSendTo(bsA.bs_hSocket, aub.data(), ULONG(aub.size()), LOOPBACK, bsB.bs_uwPort), 1200);
  UBYTE aubIn[1004] = {};
  aubIn[1003] = 0xEE;
  ULONG ulHost = 0;
  UWORD uwPort = 0;
  SLONG sl = -1;
  for (INDEX i = 0; i < 1000 && sl < 0; i++)
    sl = plfReceiveFrom(bsB.bs_hSocket, aubIn, 1003, ulHost, uwPort, nullptr);
  EXPECT_EQ(sl, 1200);
  EXPECT_EQ(memcmp(aubIn, aub.data(), 1003), 0);
  EXPECT_EQ(aubIn[1003], 0xEE);  // nothing written past the given size
}

TEST(PlatformSocketsTest, FailuresGiveTheWindowsSocketsCodes) {
  CBoundSocket bsA;
  // A taken port, without address reuse, is WSAEADDRINUSE.
  const SLONG hSecond = plfOpenUDPSocket();
  ASSERT_NE(hSecond, PLF_INVALID_SOCKET);
  EXPECT_FALSE(plfBind(hSecond, LOOPBACK, bsA.bs_uwPort));
  EXPECT_EQ(plfGetLastSocketError(), 10048);
  EXPECT_TRUE(plfCloseSocket(hSecond));
  // A handle that is no socket at all is WSAEBADF.
  EXPECT_FALSE(plfCloseSocket(hSecond));
  EXPECT_EQ(plfGetLastSocketError(), 10009);
  ULONG ulHost = 0;
  UWORD uwPort = 0;
  EXPECT_FALSE(plfGetLocalAddress(hSecond, ulHost, uwPort));
  EXPECT_EQ(plfGetLastSocketError(), 10009);
}

TEST(PlatformSocketsTest, AddressesParseResolveAndPrint) {
  struct {
    const char* strText;
    BOOL bParses;
    ULONG ulHost;
  } aCases[] = {
      {"127.0.0.1", TRUE, LOOPBACK},
      {"255.255.255.255", TRUE, 0xFFFFFFFFu},
      {"10.1.2.3", TRUE, 0x0A010203u},
      {"0.0.0.0", TRUE, 0},
      {"256.0.0.1", FALSE, 0},
      {"1.2.3", FALSE, 0},
      {"", FALSE, 0},
      {"127.0.0.1 ", FALSE, 0},
      {"host", FALSE, 0},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.strText);
    ULONG ulHost = 0xDEADBEEFu;
    EXPECT_EQ(plfParseAddress(c.strText, ulHost), c.bParses);
    EXPECT_EQ(ulHost, c.bParses ? c.ulHost : 0xDEADBEEFu);
    if (c.bParses) {
      EXPECT_EQ(plfAddressToText(c.ulHost), CString(c.strText));
    }
  }
  ULONG ulHost = 0;
  EXPECT_FALSE(plfParseAddress(nullptr, ulHost));

  // The resolver knows localhost on every machine; a dotted text needs no resolver at all.
  ASSERT_TRUE(plfResolveHostName("localhost", ulHost));
  EXPECT_EQ(ulHost >> 24, 127u);
  ASSERT_TRUE(plfResolveHostName("10.1.2.3", ulHost));
  EXPECT_EQ(ulHost, 0x0A010203u);
  CStaticStackArray<ULONG> aulHosts;
  EXPECT_FALSE(plfResolveHostAddresses("", aulHosts));
  EXPECT_FALSE(plfResolveHostName("", ulHost));
  EXPECT_EQ(aulHosts.Count(), 0);
  ASSERT_TRUE(plfResolveHostAddresses("localhost", aulHosts));
  EXPECT_EQ(aulHosts[0] >> 24, 127u);
}

}  // namespace
