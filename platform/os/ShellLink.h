// A writer of shell links (".lnk" files) in Microsoft's published Shell Link
// binary file format, so that the links read the same on every platform.
#pragma once

#include "platform/rtl/SysUtils.h"

class TShellLink : public TObject {
public:
  void SetPath(const String& Value) { FPath = Value; }
  void SetArguments(const String& Value) { FArguments = Value; }
  void SetDescription(const String& Value) { FDescription = Value; }
  void SetWorkingDirectory(const String& Value) { FWorkingDirectory = Value; }
  const String& Path() const { return FPath; }
  const String& Arguments() const { return FArguments; }
  const String& Description() const { return FDescription; }
  const String& WorkingDirectory() const { return FWorkingDirectory; }

  // The file's bytes: header, link information with the target as a local
  // path (ANSI and UTF-16), then the description, working directory and
  // arguments as UTF-16 strings. Empty fields are left out.
  TBytes Bytes() const;
  // Writes the link to FileName, replacing what is there without writing
  // through a link. Raises EFCreateError / EWriteError.
  void Save(const String& FileName) const;

private:
  String FPath;
  String FArguments;
  String FDescription;
  String FWorkingDirectory;
};
