#pragma once
// Secrets never reach a log: every dump of a telegram or a request goes
// through these. Secret keys are "PW", "TOKN", "PSK" and every key holding
// "PASS" ("PASS", "PASSPHRASE", "WLANPASS").

#include <json/value.h>

#include <string>

namespace TALVERON {

// What a secret is replaced by.
extern const char* const kRedactedText;

bool isSecretKey(const std::string& key);

// Replaces, in place, the value of every secret member and the "VAL" of every
// instruction entry whose "DEST"."PATH" names a secret key.
void redactSecrets(Json::Value& value);

// A JSON text with its secrets redacted, compact. A text that is not JSON may
// hold anything, so only its length is shown.
std::string redactedText(const std::string& text);

}  // namespace TALVERON
