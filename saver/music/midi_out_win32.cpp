// MIDI output over the multimedia calls. A SysEx message's header lives in
// the message itself and is prepared once while the device is open.
#include <windows.h>
#include <mmsystem.h>

#include <cstring>

#include "music/midi_out.h"

namespace {

static_assert(sizeof(MIDIHDR) <= sizeof(SysExMessage::deviceHeader), "room for the header");

MIDIHDR* Header(SysExMessage& m) { return reinterpret_cast<MIDIHDR*>(m.deviceHeader); }
const MIDIHDR* Header(const SysExMessage& m) {
  return reinterpret_cast<const MIDIHDR*>(m.deviceHeader);
}
HMIDIOUT Handle(void* h) { return static_cast<HMIDIOUT>(h); }

}  // namespace

MidiOut::~MidiOut() {
  Reset();
  Close();
}

bool MidiOut::Open(int32_t deviceId) {
  HMIDIOUT h = nullptr;
  if (midiOutOpen(&h, static_cast<UINT>(deviceId), 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
    return false;
  handle_ = h;
  deviceId_ = deviceId;
  return true;
}

void MidiOut::ShortMsg(uint32_t message) {
  if (handle_) midiOutShortMsg(Handle(handle_), message);
}

bool MidiOut::Holds(const SysExMessage& message) const {
  const MIDIHDR* h = Header(message);
  return message.prepared && (h->dwFlags & MHDR_INQUEUE) && !(h->dwFlags & MHDR_DONE);
}

void MidiOut::LongMsg(SysExMessage& message) {
  if (!handle_) return;
  MIDIHDR* h = Header(message);
  if (!message.prepared) {
    std::memset(h, 0, sizeof *h);
    h->lpData = reinterpret_cast<LPSTR>(message.bytes.get());
    h->dwBufferLength = message.length;
    if (midiOutPrepareHeader(Handle(handle_), h, sizeof *h) != MMSYSERR_NOERROR) return;
    message.prepared = true;
  }
  midiOutLongMsg(Handle(handle_), h, sizeof *h);
}

void MidiOut::Unprepare(SysExMessage& message) {
  if (!handle_ || !message.prepared) return;
  midiOutUnprepareHeader(Handle(handle_), Header(message), sizeof(MIDIHDR));
  message.prepared = false;
}

void MidiOut::Reset() { midiOutReset(Handle(handle_)); }

void MidiOut::Close() {
  if (!handle_) return;
  midiOutClose(Handle(handle_));
  handle_ = nullptr;
}
