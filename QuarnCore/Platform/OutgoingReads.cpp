/*
 * Counts the live guards per thread, so nested ones keep held() true until the last ends.
 */
#include "QuarnCore/Platform/OutgoingReads.h"

namespace quarn {

namespace {
thread_local int outgoingDepth = 0;
} // namespace

OutgoingReads::OutgoingReads() { ++outgoingDepth; }

OutgoingReads::~OutgoingReads() { --outgoingDepth; }

bool OutgoingReads::held() { return outgoingDepth > 0; }

} // namespace quarn
