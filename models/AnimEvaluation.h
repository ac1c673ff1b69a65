// The animation evaluation cycle: a queue opened for evaluation, queries answered from its
// visible lists and played animations, the motion handlers run, and the queue closed again.
// One process-wide context on the thread that steps, renders and queries.
#pragma once

#include "Core/Math.h"
#include "Core/Types.h"
#include "models/AnimQueue.h"

namespace DrovaneEngine {

class CAnimEnvelope;
class CEvaluationQuery;

// Opens the queue: nonzero when any played animation stands in a visible list or any motion
// handler is attached. A query already open, or a null queue, is refused with 0.
BOOL aniBeginAnimationQuery(CAnimQueue* paq);
// Writes the temporaries and results of the query's records, then calls the motion handlers.
void aniEvaluate(CEvaluationQuery& eq);
// Closes the open query (the argument is not used).
void aniEndAnimationQuery(CAnimQueue* paq);
// The open queue; null outside a query.
CAnimQueue* aniGetEvaluatedAnimQueue();

// One target each, between begin and end: default, envelope name, result.
void aniEvaluatePosition(const Vector3f& vDefault, IDENT idEnvelope, Vector3f& vResult);
void aniEvaluateRotation(const Quaternion4f& qDefault, IDENT idEnvelope, Quaternion4f& qResult);
void aniEvaluateColor(const COLOR& colDefault, IDENT idEnvelope, COLOR& colResult);
void aniEvaluateStrength(FLOAT fDefault, IDENT idEnvelope, FLOAT& fResult);
void aniEvaluatePosLength(const Vector3f& vDefault, FLOAT fLength, IDENT idEnvelope, Vector3f& vResult);

// The index of the last key at or before the whole frame: the first key before the keys and
// the last one after them; -1 for an envelope without keys.
INDEX aniFindKeyFrame(const CAnimEnvelope& ae, INDEX iFrame);
// Spherical interpolation from a to b by w along the shorter arc, linear when the two are
// close; the result is not normalised.
Quaternion4f aniSlerp(const Quaternion4f& a, const Quaternion4f& b, FLOAT w);

}  // namespace DrovaneEngine
