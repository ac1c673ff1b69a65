// The script machine's instruction set: one list of every opcode with its number, name,
// operands and handler, and the tables derived from it.
#pragma once

#include "Core/Types.h"

namespace DrovaneEngine {

// VM_OPCODE_LIST(X) calls X(number, name, operands, handler) once per opcode.
//
// Operands are listed in fetch order as "access:type" words. Access: r fetched as a source,
// w fetched as a destination. Types: D DOUBLE, F FLOAT, L ULONG, LS SLONG, W UWORD, WS SWORD,
// B UBYTE, BS SBYTE (the width of the value read or written); S a CString slot; ID an IDENT;
// SP a smart-pointer slot; P a pointer value (a holder); H a handle; O the operand's address
// itself (an object or a block); N a run of bytes whose count is another operand; A any
// operand, of which only the address is taken.
//
// Handlers shared by several opcodes do the same work on the same bytes (MUL_L and MUL_LS,
// PRINT_L and PRINT_LS, CMP_EQ_L and CMP_EQ_ID, ...). Number 252 is unused.
#define VM_OPCODE_LIST(X)                                                                                \
  /* Print: value, channel (0 log, 1 info, 2 trace, 3 debug, 4 warning, 5 error). */                     \
  X(0, OP_PRINT_D, "r:D r:LS", vmOpPrintD)                                                               \
  X(1, OP_PRINT_F, "r:F r:LS", vmOpPrintF)                                                               \
  X(2, OP_PRINT_L, "r:L r:LS", vmOpPrintL)                                                               \
  X(3, OP_PRINT_LS, "r:LS r:LS", vmOpPrintL)                                                             \
  X(4, OP_PRINT_W, "r:W r:LS", vmOpPrintW)                                                               \
  X(5, OP_PRINT_WS, "r:WS r:LS", vmOpPrintWS)                                                            \
  X(6, OP_PRINT_B, "r:B r:LS", vmOpPrintB)                                                               \
  X(7, OP_PRINT_BS, "r:BS r:LS", vmOpPrintBS)                                                            \
  X(8, OP_PRINT_S, "r:S r:LS", vmOpPrintS)                                                               \
  X(9, OP_PRINT_ID, "r:ID r:LS", vmOpPrintID)                                                            \
  X(10, OP_PRINT_LN, "r:LS", vmOpPrintLN)                                                                \
  /* Arithmetic: dst = left op right; NEG dst = -src; INC/DEC dst += / -= amount. */                     \
  X(11, OP_ADD_D, "w:D r:D r:D", vmOpAddD)                                                               \
  X(12, OP_SUB_D, "w:D r:D r:D", vmOpSubD)                                                               \
  X(13, OP_MUL_D, "w:D r:D r:D", vmOpMulD)                                                               \
  X(14, OP_DIV_D, "w:D r:D r:D", vmOpDivD)                                                               \
  X(15, OP_NEG_D, "w:D r:D", vmOpNegD)                                                                   \
  X(16, OP_ADD_F, "w:F r:F r:F", vmOpAddF)                                                               \
  X(17, OP_SUB_F, "w:F r:F r:F", vmOpSubF)                                                               \
  X(18, OP_MUL_F, "w:F r:F r:F", vmOpMulF)                                                               \
  X(19, OP_DIV_F, "w:F r:F r:F", vmOpDivF)                                                               \
  X(20, OP_NEG_F, "w:F r:F", vmOpNegF)                                                                   \
  X(21, OP_ADD_L, "w:L r:L r:L", vmOpAddL)                                                               \
  X(22, OP_SUB_L, "w:L r:L r:L", vmOpSubL)                                                               \
  X(23, OP_MUL_L, "w:L r:L r:L", vmOpMulL)                                                               \
  X(24, OP_DIV_L, "w:L r:L r:L", vmOpDivL) /* unsigned; by 0 gives 0 */                                  \
  X(25, OP_MOD_L, "w:L r:L r:L", vmOpModL)                                                               \
  X(26, OP_INC_L, "w:L r:L", vmOpIncL)                                                                   \
  X(27, OP_DEC_L, "w:L r:L", vmOpDecL)                                                                   \
  X(28, OP_MUL_LS, "w:LS r:LS r:LS", vmOpMulL)                                                           \
  X(29, OP_DIV_LS, "w:LS r:LS r:LS", vmOpDivLS) /* signed; by 0 gives 0 */                               \
  X(30, OP_MOD_LS, "w:LS r:LS r:LS", vmOpModLS)                                                          \
  X(31, OP_INC_LS, "w:LS r:LS", vmOpIncL)                                                                \
  X(32, OP_DEC_LS, "w:LS r:LS", vmOpDecL)                                                                \
  X(33, OP_NEG_L, "w:L r:L", vmOpNegL)                                                                   \
  X(34, OP_ADD_W, "w:W r:W r:W", vmOpAddW)                                                               \
  X(35, OP_SUB_W, "w:W r:W r:W", vmOpSubW)                                                               \
  X(36, OP_MUL_W, "w:W r:W r:W", vmOpMulW)                                                               \
  X(37, OP_DIV_W, "w:W r:W r:W", vmOpDivW)                                                               \
  X(38, OP_MOD_W, "w:W r:W r:W", vmOpModW)                                                               \
  X(39, OP_INC_W, "w:W r:W", vmOpIncW)                                                                   \
  X(40, OP_DEC_W, "w:W r:W", vmOpDecW)                                                                   \
  X(41, OP_MUL_WS, "w:WS r:WS r:WS", vmOpMulW)                                                           \
  X(42, OP_DIV_WS, "w:WS r:WS r:WS", vmOpDivWS)                                                          \
  X(43, OP_MOD_WS, "w:WS r:WS r:WS", vmOpModWS)                                                          \
  X(44, OP_INC_WS, "w:WS r:WS", vmOpIncW)                                                                \
  X(45, OP_DEC_WS, "w:WS r:WS", vmOpDecW)                                                                \
  X(46, OP_NEG_W, "w:W r:W", vmOpNegW)                                                                   \
  X(47, OP_ADD_B, "w:B r:B r:B", vmOpAddB)                                                               \
  X(48, OP_SUB_B, "w:B r:B r:B", vmOpSubB)                                                               \
  X(49, OP_MUL_B, "w:B r:B r:B", vmOpMulB)                                                               \
  X(50, OP_DIV_B, "w:B r:B r:B", vmOpDivB)                                                               \
  X(51, OP_MOD_B, "w:B r:B r:B", vmOpModB)                                                               \
  X(52, OP_INC_B, "w:B r:B", vmOpIncB)                                                                   \
  X(53, OP_DEC_B, "w:B r:B", vmOpDecB)                                                                   \
  X(54, OP_MUL_BS, "w:BS r:BS r:BS", vmOpMulB)                                                           \
  X(55, OP_DIV_BS, "w:BS r:BS r:BS", vmOpDivBS)                                                          \
  X(56, OP_MOD_BS, "w:BS r:BS r:BS", vmOpModBS)                                                          \
  X(57, OP_INC_BS, "w:BS r:BS", vmOpIncB)                                                                \
  X(58, OP_DEC_BS, "w:BS r:BS", vmOpDecB)                                                                \
  X(59, OP_NEG_B, "w:B r:B", vmOpNegB)                                                                   \
  X(60, OP_ADD_S, "w:S r:S r:S", vmOpAddS)          /* concatenation when both hold strings */           \
  X(61, OP_ADD_L2PTR, "w:P r:P r:LS", vmOpAddL2Ptr) /* dst = holder's pointer + offset */                \
  /* Moves and conversions: dst, source. */                                                              \
  X(62, OP_MOV_D2D, "w:D r:D", vmOpMovD2D)                                                               \
  X(63, OP_MOV_D2F, "w:F r:D", vmOpMovD2F)                                                               \
  X(64, OP_MOV_D2L, "w:L r:D", vmOpMovD2L)                                                               \
  X(65, OP_MOV_D2W, "w:W r:D", vmOpMovD2W)                                                               \
  X(66, OP_MOV_D2B, "w:B r:D", vmOpMovD2B)                                                               \
  X(67, OP_MOV_F2D, "w:D r:F", vmOpMovF2D)                                                               \
  X(68, OP_MOV_F2F, "w:F r:F", vmOpMovF2F)                                                               \
  X(69, OP_MOV_F2L, "w:L r:F", vmOpMovF2L)                                                               \
  X(70, OP_MOV_F2W, "w:W r:F", vmOpMovF2W)                                                               \
  X(71, OP_MOV_F2B, "w:B r:F", vmOpMovF2B)                                                               \
  X(72, OP_MOV_L2D, "w:D r:L", vmOpMovL2D)                                                               \
  X(73, OP_MOV_L2F, "w:F r:L", vmOpMovL2F)                                                               \
  X(74, OP_MOV_L2L, "w:L r:L", vmOpMovL2L)                                                               \
  X(75, OP_MOV_L2W, "w:W r:L", vmOpMovL2W)                                                               \
  X(76, OP_MOV_L2B, "w:B r:L", vmOpMovL2B)                                                               \
  X(77, OP_MOV_LS2D, "w:D r:LS", vmOpMovLS2D)                                                            \
  X(78, OP_MOV_LS2F, "w:F r:LS", vmOpMovLS2F)                                                            \
  X(79, OP_MOV_W2D, "w:D r:W", vmOpMovW2D)                                                               \
  X(80, OP_MOV_W2F, "w:F r:W", vmOpMovW2F)                                                               \
  X(81, OP_MOV_W2L, "w:L r:W", vmOpMovW2L)                                                               \
  X(82, OP_MOV_W2W, "w:W r:W", vmOpMovW2W)                                                               \
  X(83, OP_MOV_W2B, "w:B r:W", vmOpMovW2B)                                                               \
  X(84, OP_MOV_WS2D, "w:D r:WS", vmOpMovWS2D)                                                            \
  X(85, OP_MOV_WS2F, "w:F r:WS", vmOpMovWS2F)                                                            \
  X(86, OP_MOV_WS2L, "w:L r:WS", vmOpMovWS2L)                                                            \
  X(87, OP_MOV_B2D, "w:D r:B", vmOpMovB2D)                                                               \
  X(88, OP_MOV_B2F, "w:F r:B", vmOpMovB2F)                                                               \
  X(89, OP_MOV_B2L, "w:L r:B", vmOpMovB2L)                                                               \
  X(90, OP_MOV_B2W, "w:W r:B", vmOpMovB2W)                                                               \
  X(91, OP_MOV_B2B, "w:B r:B", vmOpMovB2B)                                                               \
  X(92, OP_MOV_BS2D, "w:D r:BS", vmOpMovBS2D)                                                            \
  X(93, OP_MOV_BS2F, "w:F r:BS", vmOpMovBS2F)                                                            \
  X(94, OP_MOV_BS2L, "w:L r:BS", vmOpMovBS2L)                                                            \
  X(95, OP_MOV_BS2W, "w:W r:BS", vmOpMovBS2W)                                                            \
  X(96, OP_MOV_S2ID, "w:ID r:S", vmOpMovS2ID)                                                            \
  X(97, OP_MOV_ID2S, "w:S r:ID", vmOpMovID2S)                                                            \
  X(98, OP_MOV_ID2ID, "w:ID r:ID", vmOpMovID2ID)                                                         \
  X(99, OP_MOV_D2S, "w:S r:D", vmOpMovD2S)                                                               \
  X(100, OP_MOV_F2S, "w:S r:F", vmOpMovF2S)                                                              \
  X(101, OP_MOV_L2S, "w:S r:L", vmOpMovL2S)                                                              \
  X(102, OP_MOV_LS2S, "w:S r:LS", vmOpMovL2S)                                                            \
  X(103, OP_MOV_W2S, "w:S r:W", vmOpMovW2S)                                                              \
  X(104, OP_MOV_WS2S, "w:S r:WS", vmOpMovWS2S)                                                           \
  X(105, OP_MOV_B2S, "w:S r:B", vmOpMovB2S)                                                              \
  X(106, OP_MOV_BS2S, "w:S r:BS", vmOpMovBS2S)                                                           \
  X(107, OP_MOV_L2SP, "w:SP r:P", vmOpMovL2SP)    /* smart-pointer assignment */                         \
  X(108, OP_MOV_S, "r:S r:S", vmOpMovS)           /* CString assignment */                               \
  X(109, OP_MOVN, "r:N r:N r:LS", vmOpMovN)       /* dst, src, count: overlap-safe copy */               \
  X(110, OP_STOSB, "r:O r:L r:LS r:B", vmOpStosB) /* object, count, offset, byte: fill */                \
  /* Arrays. */                                                                                          \
  X(111, OP_ARRAY, "w:P r:LS r:LS r:P", vmOpArray)         /* dst, index, size, holder */                \
  X(112, OP_ARRAY_CHECK, "w:LS r:LS w:LS", vmOpArrayCheck) /* count, index, index */                     \
  /* Comparisons: dst (SLONG 0 or 1), left, right. */                                                    \
  X(113, OP_CMP_EQ_D, "w:LS r:D r:D", vmOpCmpEqD)                                                        \
  X(114, OP_CMP_NE_D, "w:LS r:D r:D", vmOpCmpNeD)                                                        \
  X(115, OP_CMP_GT_D, "w:LS r:D r:D", vmOpCmpGtD)                                                        \
  X(116, OP_CMP_GE_D, "w:LS r:D r:D", vmOpCmpGeD)                                                        \
  X(117, OP_CMP_LT_D, "w:LS r:D r:D", vmOpCmpLtD)                                                        \
  X(118, OP_CMP_LE_D, "w:LS r:D r:D", vmOpCmpLeD)                                                        \
  X(119, OP_CMP_EQ_F, "w:LS r:F r:F", vmOpCmpEqF)                                                        \
  X(120, OP_CMP_NE_F, "w:LS r:F r:F", vmOpCmpNeF)                                                        \
  X(121, OP_CMP_GT_F, "w:LS r:F r:F", vmOpCmpGtF)                                                        \
  X(122, OP_CMP_GE_F, "w:LS r:F r:F", vmOpCmpGeF)                                                        \
  X(123, OP_CMP_LT_F, "w:LS r:F r:F", vmOpCmpLtF)                                                        \
  X(124, OP_CMP_LE_F, "w:LS r:F r:F", vmOpCmpLeF)                                                        \
  X(125, OP_CMP_EQ_L, "w:LS r:L r:L", vmOpCmpEqL)                                                        \
  X(126, OP_CMP_NE_L, "w:LS r:L r:L", vmOpCmpNeL)                                                        \
  X(127, OP_CMP_GT_L, "w:LS r:L r:L", vmOpCmpGtL)                                                        \
  X(128, OP_CMP_GE_L, "w:LS r:L r:L", vmOpCmpGeL)                                                        \
  X(129, OP_CMP_LT_L, "w:LS r:L r:L", vmOpCmpLtL)                                                        \
  X(130, OP_CMP_LE_L, "w:LS r:L r:L", vmOpCmpLeL)                                                        \
  X(131, OP_CMP_GT_LS, "w:LS r:LS r:LS", vmOpCmpGtLS)                                                    \
  X(132, OP_CMP_GE_LS, "w:LS r:LS r:LS", vmOpCmpGeLS)                                                    \
  X(133, OP_CMP_LT_LS, "w:LS r:LS r:LS", vmOpCmpLtLS)                                                    \
  X(134, OP_CMP_LE_LS, "w:LS r:LS r:LS", vmOpCmpLeLS)                                                    \
  X(135, OP_CMP_EQ_W, "w:LS r:W r:W", vmOpCmpEqW)                                                        \
  X(136, OP_CMP_NE_W, "w:LS r:W r:W", vmOpCmpNeW)                                                        \
  X(137, OP_CMP_GT_W, "w:LS r:W r:W", vmOpCmpGtW)                                                        \
  X(138, OP_CMP_GE_W, "w:LS r:W r:W", vmOpCmpGeW)                                                        \
  X(139, OP_CMP_LT_W, "w:LS r:W r:W", vmOpCmpLtW)                                                        \
  X(140, OP_CMP_LE_W, "w:LS r:W r:W", vmOpCmpLeW)                                                        \
  X(141, OP_CMP_GT_WS, "w:LS r:WS r:WS", vmOpCmpGtWS)                                                    \
  X(142, OP_CMP_GE_WS, "w:LS r:WS r:WS", vmOpCmpGeWS)                                                    \
  X(143, OP_CMP_LT_WS, "w:LS r:WS r:WS", vmOpCmpLtWS)                                                    \
  X(144, OP_CMP_LE_WS, "w:LS r:WS r:WS", vmOpCmpLeWS)                                                    \
  X(145, OP_CMP_EQ_B, "w:LS r:B r:B", vmOpCmpEqB)                                                        \
  X(146, OP_CMP_NE_B, "w:LS r:B r:B", vmOpCmpNeB)                                                        \
  X(147, OP_CMP_GT_B, "w:LS r:B r:B", vmOpCmpGtB)                                                        \
  X(148, OP_CMP_GE_B, "w:LS r:B r:B", vmOpCmpGeB)                                                        \
  X(149, OP_CMP_LT_B, "w:LS r:B r:B", vmOpCmpLtB)                                                        \
  X(150, OP_CMP_LE_B, "w:LS r:B r:B", vmOpCmpLeB)                                                        \
  X(151, OP_CMP_GT_BS, "w:LS r:BS r:BS", vmOpCmpGtBS)                                                    \
  X(152, OP_CMP_GE_BS, "w:LS r:BS r:BS", vmOpCmpGeBS)                                                    \
  X(153, OP_CMP_LT_BS, "w:LS r:BS r:BS", vmOpCmpLtBS)                                                    \
  X(154, OP_CMP_LE_BS, "w:LS r:BS r:BS", vmOpCmpLeBS)                                                    \
  X(155, OP_CMP_EQ_S, "w:LS r:S r:S", vmOpCmpEqS) /* 0 when either holds no string */                    \
  X(156, OP_CMP_NE_S, "w:LS r:S r:S", vmOpCmpNeS)                                                        \
  X(157, OP_CMP_GT_S, "w:LS r:S r:S", vmOpCmpGtS)                                                        \
  X(158, OP_CMP_GE_S, "w:LS r:S r:S", vmOpCmpGeS)                                                        \
  X(159, OP_CMP_LT_S, "w:LS r:S r:S", vmOpCmpLtS)                                                        \
  X(160, OP_CMP_LE_S, "w:LS r:S r:S", vmOpCmpLeS)                                                        \
  X(161, OP_CMP_EQ_ID, "w:LS r:ID r:ID", vmOpCmpEqL) /* by value */                                      \
  X(162, OP_CMP_NE_ID, "w:LS r:ID r:ID", vmOpCmpNeL)                                                     \
  X(163, OP_CMP_GT_ID, "w:LS r:ID r:ID", vmOpCmpGtID) /* by text; 0 when either is 0 */                  \
  X(164, OP_CMP_GE_ID, "w:LS r:ID r:ID", vmOpCmpGeID)                                                    \
  X(165, OP_CMP_LT_ID, "w:LS r:ID r:ID", vmOpCmpLtID)                                                    \
  X(166, OP_CMP_LE_ID, "w:LS r:ID r:ID", vmOpCmpLeID)                                                    \
  /* Logic: dst = 1 or 0 in the suffix's width. */                                                       \
  X(167, OP_LOG_AND_L, "w:LS r:L r:L", vmOpLogAndL)                                                      \
  X(168, OP_LOG_OR_L, "w:LS r:L r:L", vmOpLogOrL)                                                        \
  X(169, OP_LOG_NOT_L, "w:LS r:L", vmOpLogNotL)                                                          \
  X(170, OP_LOG_AND_W, "w:W r:W r:W", vmOpLogAndW)                                                       \
  X(171, OP_LOG_OR_W, "w:W r:W r:W", vmOpLogOrW)                                                         \
  X(172, OP_LOG_NOT_W, "w:W r:W", vmOpLogNotW)                                                           \
  X(173, OP_LOG_AND_B, "w:B r:B r:B", vmOpLogAndB)                                                       \
  X(174, OP_LOG_OR_B, "w:B r:B r:B", vmOpLogOrB)                                                         \
  X(175, OP_LOG_NOT_B, "w:B r:B", vmOpLogNotB)                                                           \
  /* Bit operations; shift counts are taken modulo 32, SHR shifts in zeros. */                           \
  X(176, OP_BIT_AND_L, "w:L r:L r:L", vmOpBitAndL)                                                       \
  X(177, OP_BIT_OR_L, "w:L r:L r:L", vmOpBitOrL)                                                         \
  X(178, OP_BIT_XOR_L, "w:L r:L r:L", vmOpBitXorL)                                                       \
  X(179, OP_BIT_NOT_L, "w:L r:L", vmOpBitNotL)                                                           \
  X(180, OP_BIT_AND_W, "w:W r:W r:W", vmOpBitAndW)                                                       \
  X(181, OP_BIT_OR_W, "w:W r:W r:W", vmOpBitOrW)                                                         \
  X(182, OP_BIT_XOR_W, "w:W r:W r:W", vmOpBitXorW)                                                       \
  X(183, OP_BIT_NOT_W, "w:W r:W", vmOpBitNotW)                                                           \
  X(184, OP_BIT_AND_B, "w:B r:B r:B", vmOpBitAndB)                                                       \
  X(185, OP_BIT_OR_B, "w:B r:B r:B", vmOpBitOrB)                                                         \
  X(186, OP_BIT_XOR_B, "w:B r:B r:B", vmOpBitXorB)                                                       \
  X(187, OP_BIT_NOT_B, "w:B r:B", vmOpBitNotB)                                                           \
  X(188, OP_BIT_SHL_L, "w:L r:L r:L", vmOpBitShlL)                                                       \
  X(189, OP_BIT_SHR_L, "w:L r:L r:L", vmOpBitShrL)                                                       \
  X(190, OP_BIT_SHL_W, "w:W r:W r:W", vmOpBitShlW)                                                       \
  X(191, OP_BIT_SHR_W, "w:W r:W r:W", vmOpBitShrW)                                                       \
  X(192, OP_BIT_SHL_B, "w:B r:B r:B", vmOpBitShlB)                                                       \
  X(193, OP_BIT_SHR_B, "w:B r:B r:B", vmOpBitShrB)                                                       \
  /* Stack: pushes write at the stack pointer and advance it; pops move back and read. */                \
  X(194, OP_PUSH_D, "r:D", vmOpPushD)                                                                    \
  X(195, OP_PUSH_F, "r:F", vmOpPushL)                                                                    \
  X(196, OP_PUSH_L, "r:L", vmOpPushL)                                                                    \
  X(197, OP_PUSH_W, "r:W", vmOpPushW)                                                                    \
  X(198, OP_PUSH_B, "r:B", vmOpPushB)                                                                    \
  X(199, OP_PUSH_S, "r:S", vmOpPushS) /* constructs a CString in the slot */                             \
  X(200, OP_PUSH_ID, "r:ID", vmOpPushID)                                                                 \
  X(201, OP_PUSH_N, "r:N r:LS", vmOpPushN) /* source, count */                                           \
  X(202, OP_PUSH_SP, "r:P", vmOpPushSP)    /* constructs a smart pointer in the slot */                  \
  X(203, OP_POP_D, "w:D", vmOpPopD)                                                                      \
  X(204, OP_POP_F, "w:F", vmOpPopL)                                                                      \
  X(205, OP_POP_L, "w:L", vmOpPopL)                                                                      \
  X(206, OP_POP_W, "w:W", vmOpPopW)                                                                      \
  X(207, OP_POP_B, "w:B", vmOpPopB)                                                                      \
  X(208, OP_POP_S, "w:S", vmOpPopS) /* assigns and destroys the popped CString */                        \
  X(209, OP_POP_ID, "w:ID", vmOpPopID)                                                                   \
  X(210, OP_POP_N, "w:N r:LS", vmOpPopN) /* dst, count */                                                \
  /* Calls; the object operand is an address, and an invalid one skips the call. */                      \
  X(211, OP_CALL, "r:O r:LS", vmOpCall)                     /* object, module function */                \
  X(212, OP_CALL_EXTERN, "r:O r:LS", vmOpCallExtern)        /* object, linked instance */                \
  X(213, OP_CALL_VIRTUAL, "r:O r:LS r:LS", vmOpCallVirtual) /* object, dt offset, function */            \
  X(214, OP_CALL_VIRTUAL_EXTERN, "r:LS r:O r:LS r:LS",                                                   \
    vmOpCallVirtualExtern)                                /* super, object, linked type, function */     \
  X(215, OP_CALL_SUPER, "r:O r:LS r:LS", vmOpCallSuper)   /* object, module type, function */            \
  X(216, OP_CALL_LATENT, "r:O r:WS r:LS", vmOpCallLatent) /* object, dt offset, latent */                \
  X(217, OP_CALL_NATIVE, "r:LS r:O r:LS r:LS",                                                           \
    vmOpCallNative) /* dt offset, object, function, linked instance */                                   \
  X(218, OP_CALL_NATIVE_SUPER, "r:LS r:O r:LS r:LS",                                                     \
    vmOpCallNativeSuper)                            /* module type, object, function, linked instance */ \
  X(219, OP_CALL_ENTER, "r:LS r:LS", vmOpCallEnter) /* size of locals, unused */                         \
  X(220, OP_CALL_ENTER_RPC, "r:LS r:LS", vmOpCallEnterRPC) /* size of locals, remote call */             \
  X(221, OP_CALL_EXIT, "r:W", vmOpCallExit)                /* bytes of arguments to pop */               \
  X(222, OP_RET, "", vmOpRet)                                                                            \
  X(223, OP_RET_LATENT, "r:O r:WS", vmOpRetLatent) /* object, dt offset */                               \
  /* Frames, addresses, handles and states. */                                                           \
  X(224, OP_STATE_ENTER, "r:LS", vmOpStateEnter) /* stack pointer = base pointer + offset */             \
  X(225, OP_LEA, "w:P r:H", vmOpLea)             /* pointer of a handle, reported when dead */           \
  X(226, OP_LEA2SP, "w:SP r:H", vmOpLea2SP)                                                              \
  X(227, OP_LEA_CMP, "w:P r:H", vmOpLeaCmp)            /* pointer of a handle, silent */                 \
  X(228, OP_LPDT, "w:P r:LS", vmOpLpdt)                /* module type's description */                   \
  X(229, OP_LCSI, "w:LS r:LS r:LS", vmOpLcsi)          /* checked state index */                         \
  X(230, OP_LADDR, "w:P r:A", vmOpLaddr)               /* the operand's address */                       \
  X(231, OP_LHANDLE, "w:H r:P", vmOpLhandle)           /* handle of a pointer */                         \
  X(232, OP_LADDR_EX, "w:P r:LS", vmOpLaddrEx)         /* linked instance's data address */              \
  X(233, OP_LRESPTR, "w:P r:O r:WS r:LS", vmOpLresptr) /* class resource reference */                    \
  X(234, OP_GOTOSTATE, "r:O r:WS r:LS", vmOpGotoState)                                                   \
  X(235, OP_GOTOSTATE_NOW, "r:O r:WS r:LS", vmOpGotoStateNow)                                            \
  X(236, OP_CHECKSTATE, "r:O r:WS", vmOpCheckState)                                                      \
  X(237, OP_SLEEP, "r:O r:WS r:F r:LS", vmOpSleep) /* object, dt offset, seconds, label */               \
  X(238, OP_YIELD, "r:O r:WS r:LS", vmOpYield)     /* object, dt offset, label */                        \
  /* Objects. */                                                                                         \
  X(239, OP_NEW, "w:H r:LS", vmOpNew)                    /* handle, module type */                       \
  X(240, OP_NEW_EXTERN, "w:H r:LS", vmOpNewExtern)       /* handle, linked type */                       \
  X(241, OP_DELETE, "r:H r:WS", vmOpDelete)              /* handle, dt offset */                         \
  X(242, OP_DELETE_EXTERN, "r:H r:LS", vmOpDeleteExtern) /* handle, linked type */                       \
  X(243, OP_COPY, "w:P r:P r:LS", vmOpCopy)              /* dst holder, source holder, module type */    \
  X(244, OP_COPY_EXTERN, "w:P r:P r:LS", vmOpCopyExtern)                                                 \
  X(245, OP_CLONE, "w:H r:P r:LS", vmOpClone) /* handle, source holder, module type */                   \
  X(246, OP_CLONE_EXTERN, "w:H r:P r:LS", vmOpCloneExtern)                                               \
  X(247, OP_CONSTRUCT_EXTERN, "r:O r:LS r:LS", vmOpConstructExtern) /* address, linked type, count */    \
  X(248, OP_DESTRUCT_EXTERN, "r:O r:LS r:LS", vmOpDestructExtern)                                        \
  /* Control; branch offsets are relative to the address behind the instruction. */                      \
  X(249, OP_BRA_EQ, "r:LS r:LS", vmOpBraEq) /* jump when the condition is nonzero */                     \
  X(250, OP_BRA_NE, "r:LS r:LS", vmOpBraNe) /* jump when the condition is 0 */                           \
  X(251, OP_JUMP, "r:LS", vmOpJump)                                                                      \
  X(253, OP_END, "", vmOpEnd)                                                                            \
  /* Run-time casts: target type, dst, source type, source; bit 31 names a linked type. */               \
  X(254, OP_RTTC_H2H, "r:LS w:H r:LS r:H", vmOpRttcH2H)                                                  \
  X(255, OP_RTTC_H2PTR, "r:LS w:P r:LS r:H", vmOpRttcH2Ptr)                                              \
  X(256, OP_RTTC_PTR2H, "r:LS w:H r:LS r:P", vmOpRttcPtr2H)                                              \
  X(257, OP_RTTC_PTR2PTR, "r:LS w:P r:LS r:P", vmOpRttcPtr2Ptr)                                          \
  /* Debugging. */                                                                                       \
  X(258, OP_TRACE_ON, "r:WS", vmOpTraceOn) /* channel 3 silences the prints */                           \
  X(259, OP_TRACE_OFF, "r:WS", vmOpTraceOff)                                                             \
  X(260, OP_BREAK, "", vmOpBreak)                                                                        \
  X(261, OP_CHECKPOINT, "", vmOpCheckpoint)

// The opcode numbers.
enum VMOpcode : UWORD {
// Turns each row of the list into one enumerator and drops the operands and handler, so no handler
// has to be declared here. The number is written out instead of counted, so the gap at 252 shifts
// nothing: X(253, OP_END, "", vmOpEnd) becomes "OP_END = 253,". Two rows with the same number
// would still compile, as an enum accepts equal values, so uniqueness must be kept by hand in the
// list. Numbers run to 261, past what one byte holds, hence the UWORD base. A row added above 261
// also needs VM_OPCODE_COUNT raised, because that constant isn't derived from the list.
#define VM_OPCODE_ENUM(num, name, operands, handler) name = num,
  VM_OPCODE_LIST(VM_OPCODE_ENUM)
#undef VM_OPCODE_ENUM
};

// Entries of the opcode table: 0..261, of which 252 is empty.
constexpr INDEX VM_OPCODE_COUNT = 262;

// The operand list of VM_OPCODE_LIST ("" for an opcode without operands); null for a number
// without an opcode.
const char* vmGetOpcodeOperands(INDEX iOpcode);
// The opcode's name ("OP_ADD_L"); null for a number without an opcode.
const char* vmGetOpcodeName(INDEX iOpcode);
// The number of the opcode of that name (exact spelling), or -1.
INDEX vmFindOpcode(const char* strName);
// The number of operands the opcode fetches; -1 for a number without an opcode.
INDEX vmGetOpcodeOperandsCount(INDEX iOpcode);

}  // namespace DrovaneEngine
