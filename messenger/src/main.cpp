// qvr800msg: the messenger of the user's session. No arguments; it serves the
// rendering plug-in's requests until its terminal event is set (or another
// copy already runs) and ends with exit code 0.
#include "RegisterQvr800msgResources.h"
#include "messenger/messenger.h"

int main() {
  RegisterQvr800msgResources();
  qv::messenger::CQVMsgApp app;
  app.Start();
  app.End();
  return 0;
}
