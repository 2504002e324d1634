#pragma once
// The caller confirms the phone number from the door information or, when
// the sysop allows changes, enters the right one.
namespace vtvr {

struct SessionContext;

// Asks ModemNumb; on "no" logs PhoneInc and, with AllowPhoneChange, reads
// the number again until the caller confirms it (PhoneCh), otherwise shows
// WrongPh and ends the door with fatal error 3.
void ConfirmPhoneNumber(SessionContext& ctx);

}  // namespace vtvr
