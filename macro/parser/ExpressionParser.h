// The expression parser: precedence climbing over the macro operator table, from the tokens of
// the macro lexer into conditions, values and argument lists, with the editor's markers.
#pragma once

#include "Core/Containers.h"
#include "Core/Lexer.h"
#include "Core/Types.h"
#include "compiler/OperatorTable.h"

namespace DrovaneEngine {

class CMacroExpression;
class CMacroVariant;
class CFunctionObjectExpression;

// Unless told otherwise a function starts at the first token of what it reads and returns at
// the first token after it. The caller owns what is returned (null for a "?" placeholder).
// Errors are raised with mpaThrowError; nothing half-built is left behind.

// A full expression whose two-operand operators bind at least as tightly as the minimum. It
// ends before "do", the end of a line or of the input, ";", ")", "{" or a weaker operator.
CMacroExpression* mpaParseExpression(INDEX iMinPrecedence);
// One operand with its prefix operator.
CMacroExpression* mpaParseOperand();
// The node of a two-operand operator over the left side (owned from now on) and its right side.
CMacroExpression* mpaParseInfix(const COperatorPrecedence& op, CMacroExpression* pmeLeft,
                                const CToken& tokOperator);
// A number or string constant, or a time or counter condition that starts with a number; returns
// at the operand's last token.
CMacroExpression* mpaParseConstant(const CToken& tok);
// An object reference (variable, assignment, NULL, This), entered one token before it and
// returning at its last token. Null for "?" and for a name that is a call ahead.
CMacroExpression* mpaParseObject(BOOL bParseCall);
// ".Function(arguments)" on the object (owned from now on; null for a call without object),
// entered at the token before the name.
CFunctionObjectExpression* mpaParseFunctionCall(CMacroExpression* pmeObject);
// The arguments, entered at the first token after "(" and returning at the ")".
void mpaParseArguments(CDynamicContainer<CMacroVariant>& cmvArguments);
// Whether the current name is a call: the first operator or keyword after it on the line is
// "(". Nothing is consumed.
BOOL mpaIsFunctionCallAhead();

}  // namespace DrovaneEngine
