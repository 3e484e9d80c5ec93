// engine/hostlink/bridge.h: the engine-callable bridge to the host link and
// the LNK links. Every ex routine composes or reads one link message at a time.
#pragma once

#include <string>

void exputi(int value);
void exputr(double value);
void exputl(bool value);
void exputs(const std::string& text);
void exputg(double value);
void exsend();
bool exrecv(bool wait);
void exgeti(int& value);
void exgetr(double& value);
void exgets(int length, std::string& text);  // blank-padded to length
bool exdataw();
