/*
 * Turns the setup's staging or dev switch into the shortcut's arguments, staging first.
 */
#include "vlrv2constants/vlrv2Deployment.h"

#include "vlrv2constants/vlrv2Switches.h"

String ShortcutArguments() {
  if (ProductSwitches.Contains(swStaging)) return u"/staging";
  if (ProductSwitches.Contains(swDev)) return u"/dev";
  return String();
}
