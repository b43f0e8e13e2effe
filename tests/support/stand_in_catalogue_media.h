#pragma once
// The storage objects the catalogue stand-in's records point at. The records
// (stand_in_catalogue.cpp) and the module that makes and serves the media agree through these
// names only. Keys are relative to the storage base address ("<server>/oss/").
namespace orvan::test::catalogue_media {

// Short clips with a side-car subtitle at the same key with ".srt" for the extension.
inline constexpr const char* kClipA = "catalogue/video/clip-a.mp4";
inline constexpr const char* kClipB = "catalogue/video/clip-b.mp4";
inline constexpr int kShortClipSeconds = 8;
// A clip without a subtitle object (its ".srt" key answers 404).
inline constexpr const char* kClipWithoutSubtitles = "catalogue/video/no-subtitles.mp4";
// A 75-second clip whose record carries a last position beyond 60 s (the resume offer).
inline constexpr const char* kLongClip = "catalogue/video/long-75s.mp4";
inline constexpr int kLongClipSeconds = 75;
inline constexpr int kLongClipLastPosition = 62;
// The course clip: its subtitles are a track inside the media, drawn by the engine.
inline constexpr const char* kCourseClip = "catalogue/course/embedded-subtitles.mkv";
inline constexpr int kCourseClipSeconds = 20;
// Covers: any key under this prefix is a picture (".jpg"); the records add "<id>.jpg".
inline constexpr const char* kCoverPrefix = "catalogue/cover/";
// A cover key that the storage does not hold (404), for the fallback pictures.
inline constexpr const char* kMissingCover = "catalogue/cover/missing.webp";

} // namespace orvan::test::catalogue_media
