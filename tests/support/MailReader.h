// What a mail reader finds in a .eml file, read with GMime: the subject, sender and recipients,
// the header names in order, and the attachments decoded. The caller has called g_mime_init().
// Needs gmime-3.0.
#pragma once

#include <gmime/gmime.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zrtest {

// When parsed is false, every other field stays empty.
struct ParsedMail {
  bool parsed = false;  // the file opened and held a message
  std::string subject, from, to;
  struct Part {
    std::string fileName, mimeType;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Part> attachments;
  std::vector<std::string> headerNames;
};

// Parses one message from a file stream and copies each field into plain strings and bytes before
// releasing the GMime objects, so the result holds no GMime memory.
inline ParsedMail readMail(const std::filesystem::path& file) {
  ParsedMail out;
  GMimeStream* stream = g_mime_stream_file_open(file.c_str(), "r", nullptr);
  if (!stream) return out;
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
  if (msg) {
    out.parsed = true;
    out.subject = g_mime_message_get_subject(msg) ? g_mime_message_get_subject(msg) : "";
    // Returns a newly allocated string, freed with g_free below; FALSE leaves the addresses
    // unencoded.
    char* from = internet_address_list_to_string(g_mime_message_get_from(msg), nullptr, FALSE);
    char* to = internet_address_list_to_string(g_mime_message_get_to(msg), nullptr, FALSE);
    out.from = from ? from : "";
    out.to = to ? to : "";
    g_free(from);
    g_free(to);
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(msg));
    // Names keep their order in the message, duplicates included.
    for (int i = 0; i < g_mime_header_list_get_count(headers); ++i)
      out.headerNames.push_back(g_mime_header_get_name(g_mime_header_list_get_header_at(headers, i)));
    GMimePartIter* it = g_mime_part_iter_new(GMIME_OBJECT(msg));
    // A do-while loop because a new iterator already points at its first part; calling next first
    // would skip it.
    do {
      GMimeObject* current = g_mime_part_iter_get_current(it);
      // Only leaf parts marked as attachments count; multipart containers and inline body parts
      // are passed over.
      if (current && GMIME_IS_PART(current) && g_mime_part_is_attachment(GMIME_PART(current))) {
        ParsedMail::Part p;
        const char* name = g_mime_part_get_filename(GMIME_PART(current));
        p.fileName = name ? name : "";
        char* type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(current));
        p.mimeType = type;
        g_free(type);
        GMimeStream* mem = g_mime_stream_mem_new();
        // Writing through the data wrapper decodes the transfer encoding, such as base64, so bytes
        // hold the file as it was attached.
        g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(current)), mem);
        GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
        p.bytes.assign(bytes->data, bytes->data + bytes->len);
        g_object_unref(mem);
        out.attachments.push_back(std::move(p));
      }
    } while (g_mime_part_iter_next(it));
    g_mime_part_iter_free(it);
    g_object_unref(msg);
  }
  // Parser and stream are released whether or not a message was built; the message itself was
  // released above only when it existed.
  g_object_unref(parser);
  g_object_unref(stream);
  return out;
}

}  // namespace zrtest
