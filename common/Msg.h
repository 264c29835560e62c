#pragma once
// Kinds of the numbered user messages that message telegrams carry.

namespace TALVERON {

enum MsgTyp { MsgTypInfo = 0, MsgTypDialog = 1, MsgTypProgress = 2 };
enum MsgIcon { MsgIconNone = 0, MsgIconInfo = 1, MsgIconWarning = 2, MsgIconError = 3 };
// Same scale as the log severities.
enum MsgSev { MsgSevTrace = 0, MsgSevDebug = 1, MsgSevInfo = 2, MsgSevWarning = 3, MsgSevError = 4, MsgSevFatal = 5 };

}  // namespace TALVERON
