// Program start: the application object, the one window, the message loop.
#include <memory>

#include "platform/toolkit/Forms.h"
#include "setup/vlrv2SetupMainformUnit.h"

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  application.Initialize();
  {
    // Being the first window created, it becomes the main window. An error
    // in its creation handler is shown before the window opens.
    auto form = std::make_unique<TMainForm>();
    MainForm = form.get();
    application.Guard([&] { form->FormCreate(); });
    application.Run(form.get());
    MainForm = nullptr;
  }
  return 0;
}
