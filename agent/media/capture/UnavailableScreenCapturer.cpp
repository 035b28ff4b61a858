/*
 * Turns every capture call into an AgentError carrying the stored reason.
 */
#include "agent/media/capture/UnavailableScreenCapturer.h"

#include "agent/common/AgentError.h"

namespace dovrel::agent {

void UnavailableScreenCapturer::fail() const { throw AgentError(AgentError::Kind::capture, reason_); }

} // namespace dovrel::agent
