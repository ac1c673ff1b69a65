// The host's remote console: reading the secret from its file, serving the console through the
// mailbox folder until a stop signal, and sending console lines to a served console instead of
// running them.
#pragma once

#include <string>

namespace drovane_host {

// Reads the first line of an owner-only file as the process's secret. FALSE with an error when
// the file is missing, not a plain file, another user's, open to group or others, or empty.
bool rchReadSecretFile(const std::string& strFile);
// Starts serving the console: its requests are then answered at every frame's end (netStep),
// so that a world played meanwhile is served. FALSE with an error when it cannot serve.
bool rchStartServing();
// Serves until SIGINT or SIGTERM, running frames, then stops serving (started first when it
// was not); FALSE with an error when it cannot serve.
bool rchServe();
// Stops serving, when it serves.
void rchStopServing();
// Connects to the address ("file:/path/to/root/"); FALSE with the connection error.
bool rchConnect(const std::string& strAddress, double fQuietSeconds);
// While connected: sends the line instead of running it. FALSE when the connection is lost.
bool rchIsConnected();
// With bWaitForAnswer (the interactive console) it returns once the answer has been printed:
// output came and stopped for a moment, or the quiet time passed without any.
bool rchSendLine(const std::string& strLine, bool bWaitForAnswer = false);
// After the last line: waits until the messages are taken and the quiet time passes without
// output, then disconnects. FALSE when the connection was lost or denied.
bool rchFinish();

}  // namespace drovane_host
