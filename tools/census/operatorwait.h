// A fault of the operator's (no census directory, a manifest that can't be
// read, no unit of it for a result, an upload the daemons' user may not
// read) is no fault of the volunteer who sent the result.  Answering the
// daemon at once would cost volunteers' work on BOINC server 1.6.2: a
// transient answer makes the validator raise target_nresults and the
// transitioner order another replica on every pass, and any other answer
// marks an honest result invalid or in error.  So the programs beside the
// daemons wait instead, saying in the daemon's log what is wrong and how
// to mend it, and go on by themselves once it is mended; meanwhile the
// daemon decides nothing.
#pragma once

#include <functional>
#include <string>

namespace census {

// Calls `fault` until it returns empty (mended) and returns empty then;
// between calls it waits with a back-off (2 s doubling to 30 s), writing a
// line to stderr each time.  It gives up, returning the last fault, when
// TREECENSUS_FAULT_WAIT seconds have passed (unset: no bound), when stdin
// is a terminal and no script daemon ran the program (an operator at the
// keyboard wants the answer now), or when the daemon that ran the program
// is gone (bin/stop).
std::string waitformend(const char* tool, const std::function<std::string()>& fault);

// The fault of an upload that exists but may not be read by this user (a
// permission of the file or of a directory above it), or empty.  A missing
// or otherwise unreadable upload is the volunteer's.
std::string uploadpermission(const std::string& path);

// What mends the faults waitformend waits for, for its log line.
extern const char* const operatorfix;

}  // namespace census
