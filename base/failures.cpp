#include "base/failures.h"

#include <utility>

void RaiseFailure(Failure failure) { throw std::move(failure); }

void RaiseFileFailure(int16_t code, int16_t location, const std::string& file, const std::string& what) {
  Failure f;
  f.code = code;
  f.location = location;
  f.file = file;
  f.what = what;
  throw f;
}

void RaiseCarrierLoss() { throw CarrierLoss{}; }

const char* ErrorMessage(int code) {
  switch (code) {
    case kNextWithoutFor: return "NEXT without FOR";
    case kSyntaxError: return "Syntax Error";
    case kReturnWithoutGosub: return "RETURN without GOSUB";
    case kOutOfData: return "Out of DATA";
    case kIllegalFunctionCall: return "Illegal Function Call";
    case kOverflow: return "Overflow";
    case kOutOfMemory: return "Out of Memory";
    case kSubscriptOutOfRange: return "Subscript out of range";
    case kDuplicateDefinition: return "Duplicate Definition";
    case kDivisionByZero: return "Division by Zero";
    case kTypeMismatch: return "Type Mismatch";
    case kOutOfStringSpace: return "Out of String Space";
    case kDeviceTimeout: return "Device Timeout";
    case kForWithoutNext: return "FOR without NEXT";
    case kWhileWithoutWend: return "WHILE without WEND";
    case kWendWithoutWhile: return "WEND without WHILE";
    case kFieldOverflow: return "FIELD overflow";
    case kBadFileNumber: return "Bad File Number";
    case kFileNotFound: return "File not found";
    case kBadFileMode: return "Bad File Mode";
    case kFileAlreadyOpen: return "File already OPEN";
    case kDeviceIoError: return "Device I/O Error";
    case kFileAlreadyExists: return "File Already Exists";
    case kDiskFull: return "Disk Full";
    case kInputPastEnd: return "Input Past End";
    case kBadRecordNumber: return "Bad record number";
    case kBadFileName: return "Bad file name";
    case kDeviceUnavailable: return "Device unavailable";
    case kPermissionDenied: return "Permission denied";
    case kPathFileAccessError: return "Path/File access error";
    case kPathNotFound: return "Path not found";
    default: return "Undefined error";
  }
}
