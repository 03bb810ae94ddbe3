// Failures travel as exceptions that carry a message; the application's
// default handler shows it (application.h).
#pragma once

#include <QString>
#include <exception>
#include <string>

class Exception : public std::exception {
 public:
  explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
  const QString& Message() const { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  QString message_;
  std::string utf8_;
};

class EMCIDeviceError : public Exception {
 public:
  using Exception::Exception;
};
