#pragma once
// The phone lists consulted before a call-back: pre-validated numbers
// ([PreValidated], VTVR.OK, the caller-ID file), numbers never to validate
// ([DoNotValidate], VTVR.BAD) and duplicates of another validated user's
// number (VTVR.IDX, VTVR.VAL, the host user file, with [AllowDuplicate] as
// exceptions).
//
// What grants (pre-validation) is judged on the number the host handed over
// (door.HostPhoneNumber), and only while the number in effect is that one;
// what refuses (do-not-validate, duplicate) on the number in effect (the one
// the call-back dials) and the host's number alike. Duplicates are judged by
// PhoneKey, the digits a dial string takes, so another spelling of a number
// is the same number.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vtvr {

struct SessionContext;

// True when a line of the text file matches the number in effect as a
// number pattern; `line` gets the matching line, otherwise a single blank. A
// missing file is an empty list. `maxLineLength` cuts each line before the test.
bool ScanListFile(SessionContext& ctx, std::string_view fileName, std::string& line,
                  std::size_t maxLineLength = 255);

// True when the number in effect is the one the host handed over: the
// caller has not corrected it (the same text, or the same line by PhoneKey).
// Only then may anything be granted without a call-back.
bool NumberIsTheHosts(const SessionContext& ctx);

// True when the host's number is pre-validated and the caller has not
// corrected it. A matching line's second word (password) must equal the
// caller's password without regard to case; its third word, when a level,
// replaces ValidatedSecurity for the session. Words are separated by "," or
// ";" and taken without the blanks around them; a ";" after a blank begins
// a remark. Without a list match the caller-ID file (CallerIdFile) is
// searched for the ten digits of the number, with or without dashes
// (ReasonCode 28).
bool IsPreValidated(SessionContext& ctx);

// True when either judged number is on [DoNotValidate] or in VTVR.BAD.
bool IsDoNotValidate(SessionContext& ctx);

// True when another validated user has either judged number: an index
// entry (which counts as the caller's own when VTVR.VAL shows the caller
// validated with the number and nobody else holds it), a VTVR.VAL entry of
// another name, a validated user record of another name. Reports
// ReasonCodes 9 (AllowDup), 17 (ScanVal) and 18 (ScanDup). The scan of the
// user file shows its progress to the caller in one line that rewrites
// itself after a carriage return whenever its figure changes.
bool IsDuplicateNumber(SessionContext& ctx);

// The same judgement once more, without reports, right before a level is
// granted (under the index lock); it also counts the VTVR.VAL entries of
// other callers from byte `validatedLogFrom` on (ValidatedLogSize when the
// validation began), so that of two nodes granting one number at once only
// the first does.
bool IsDuplicateAtGrant(SessionContext& ctx, std::int64_t validatedLogFrom);

// The grant's judgement in two steps, so that the index lock is held only
// for what other nodes can have added meanwhile: PrepareGrantCheck, before
// the lock, judges the number once more in full (as IsDuplicateAtGrant)
// and keeps what it read; IsDuplicateAtGrant with the check, under the
// lock, reads only the VTVR.IDX entries and VTVR.VAL lines appended since
// (the whole file when it no longer begins and ends as it did, rebuilt or
// rotated) and takes the host's user file as the first step found it
// (other nodes' grants reach the user file only under the lock, and leave
// their entries in VTVR.VAL and VTVR.IDX).
struct DuplicateFacts;
class GrantCheck {
 public:
  GrantCheck();
  ~GrantCheck();
  GrantCheck(GrantCheck&&) noexcept;
  GrantCheck& operator=(GrantCheck&&) noexcept;

 private:
  friend GrantCheck PrepareGrantCheck(SessionContext& ctx, std::int64_t validatedLogFrom, bool judge);
  friend bool IsDuplicateAtGrant(SessionContext& ctx, GrantCheck& check);
  friend bool ValidatedLogRecordsTheCaller(SessionContext& ctx, GrantCheck& check);
  std::unique_ptr<DuplicateFacts> facts_;
  std::int64_t validatedLogFrom_ = -1;
};
// `judge` false (a pre-validated grant): only what ValidatedLogRecordsTheCaller
// needs is read.
GrantCheck PrepareGrantCheck(SessionContext& ctx, std::int64_t validatedLogFrom, bool judge = true);
bool IsDuplicateAtGrant(SessionContext& ctx, GrantCheck& check);

// A VTVR.VAL entry: number + " at hh:mm:ss on mm-dd-yy : " + holder (the
// name and, where the host named one, " #" + its record number). A line of
// another shape (a heading, a line the sysop wrote) is all number, with
// `named` false: it counts as a number of a holder who is not known.
struct ValidatedEntry {
  std::string_view number;
  std::string_view holder;
  bool named = false;
};
ValidatedEntry ParseValidatedLine(std::string_view line);

// VTVR.VAL's size now (0 when missing).
std::int64_t ValidatedLogSize(SessionContext& ctx);

// Whether VTVR.VAL already records this account (name and record number)
// validated with the caller's number: a validation that was cut short and
// is now done again is recorded once. Without a record number nothing is
// provably the caller's, and this is false.
bool ValidatedLogRecordsTheCaller(SessionContext& ctx);
// The same under the index lock, reading only the VTVR.VAL lines appended
// since PrepareGrantCheck read the log (all of it when rotated since).
bool ValidatedLogRecordsTheCaller(SessionContext& ctx, GrantCheck& check);

// The scan's progress line: "(   %) Scanning" before the first figure
// (`percent` < 0), then "( 40%) Scanning".
std::string ScanProgressText(std::int64_t percent);

}  // namespace vtvr
