// The area, level and codes with which the composite-object readers, writers and file routines
// call ReportError. Hosts that install an ErrorSink can compare against these.
#ifndef QIV_CO_IO_REPORT_CODES_H_
#define QIV_CO_IO_REPORT_CODES_H_

namespace qiv {

inline constexpr int kCOReportArea = 4000;
inline constexpr int kCOReportLevel = 1;

// COReadFile with an encoding other than 0 or 1. No detail.
inline constexpr int kCOReportReadEncoding = 4;
// COWriteFile with an encoding other than 0 or 1. No detail.
inline constexpr int kCOReportWriteEncoding = 5;
// A grammar message of a reader; the detail is the message text.
inline constexpr int kCOReportGrammar = 6;
// A writer's Error(message) (detail: the message), a token kind that cannot be written (no
// detail), or a text longer than the format allows (detail: a message).
inline constexpr int kCOReportWriterToken = 7;
// A reader constructed without a file object. No detail.
inline constexpr int kCOReportReaderNoFile = 9;
// The file cannot be opened or created for writing. The detail is its leaf name, followed by
// ": " and the reason where the system told one: "in use by another program", "locked by
// another program", "names a device, not a file" or "access denied".
inline constexpr int kCOReportWriterOpen = 10;
// A writer constructed without a file object. No detail.
inline constexpr int kCOReportWriterNoFile = 11;
// Written data did not reach the file whole: a write, the flush, the sync, the close, giving the
// new file the old one's owner or permissions, or the final rename failed. The detail is the
// leaf name of the file being saved, followed by ": " and the reason where the system told one
// (the words of code 10, or "no space left on the device", "the disk quota is used up",
// "input/output error of the device", "the file system is read-only").
inline constexpr int kCOReportWriteFailed = 12;
// A save refused to replace what is at the target; nothing was written. The detail is the leaf
// name, a colon and the reason ("units.cfg: is a symbolic link").
inline constexpr int kCOReportSaveRefused = 13;
// The save renamed the new file into place, but the system did not confirm that the folder's
// new entry reached the storage device (its sync failed): the file holds the new text, which a
// crash of the system may still undo. The detail is the leaf name, ": " and the reason.
inline constexpr int kCOReportSaveUnconfirmed = 14;
// Warnings of a reader's grammar about input that was read but is ignored, given to
// COReader::Warning with the message (the readers themselves send them to no sink, so a load
// reports what it did before): text after the top item, that item read without a message
// ("ignored: text after the top item") ...
inline constexpr int kCOReportTextAfterTop = 15;
// ... and, of such text, a right bracket: one too many at the end ("ignored: a '}' after the top
// item closed").
inline constexpr int kCOReportExtraBracket = 16;

}  // namespace qiv

#endif  // QIV_CO_IO_REPORT_CODES_H_
