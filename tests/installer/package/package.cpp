// Driver-package fixtures.
#include "package.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/code_page.h"

namespace fs = std::filesystem;

namespace qvtest::installer {

namespace {

// Builds driver-package files on disk: ELF modules carrying an optional version record and a port
// list, and a short INF. WritePackage chooses the files and passes each to WriteModuleFile or
// WriteInf, which assemble the whole content in memory and hand it to WriteBytes. No state is kept
// between calls.
std::string VersionText(const qv::platform::FileVersion& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build) + "." +
         std::to_string(v.revision);
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // Flushing here surfaces buffered write errors while they can still throw; the destructor would
  // swallow them. A failed open is caught too, because the stream stays in its failed state.
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

void WriteModuleFile(const fs::path& file, const ModuleFile& module) {
  struct Section {
    std::string name, bytes;
  };
  std::vector<Section> sections;
  if (module.version) {
    const std::string v = VersionText(*module.version);
    sections.push_back(
        {".qv_version", "QVVERSION\nFileVersion=" + v + "\nProductVersion=" + v +
                            "\nFileDescription=Port monitor\nOriginalFilename=" + file.filename().string() + "\n"});
  }
  std::string ports;
  for (const std::string& p : module.ports) ports += p + "\n";
  // Added even without ports, so the section is then present with size zero.
  sections.push_back({".qv_ports", ports});

  // Layout: header, section data, the name table, then the section headers
  // (null, each section, the name table).
  std::string names(1, '\0');
  std::vector<uint32_t> nameOffsets;
  for (const Section& s : sections) {
    // Offsets start at 1 because the table opens with a NUL, the empty name of the null section.
    // With both sections present the names sit at 1, 13 and 23, and the table is 33 bytes long.
    nameOffsets.push_back(uint32_t(names.size()));
    names += s.name + '\0';
  }
  const uint32_t shstrtabName = uint32_t(names.size());
  names += std::string(".shstrtab") + '\0';

  std::string body;
  std::vector<uint64_t> offsets;
  // Offsets count from the start of the file, so the count begins past the ELF header, which body
  // does not contain.
  uint64_t at = sizeof(Elf64_Ehdr);
  for (const Section& s : sections) {
    offsets.push_back(at);
    body += s.bytes;
    at += s.bytes.size();
  }
  const uint64_t namesOffset = at;
  body += names;
  at += names.size();
  // The section headers hold 8-byte fields, so their table starts on a multiple of 8: an end at
  // 150 gets two zero bytes and the table starts at 152.
  while (at % 8) {
    body += '\0';
    ++at;
  }

  Elf64_Ehdr h{};
  std::memcpy(h.e_ident, ELFMAG, SELFMAG);
  h.e_ident[EI_CLASS] = ELFCLASS64;
  h.e_ident[EI_DATA] = ELFDATA2LSB;
  h.e_ident[EI_VERSION] = EV_CURRENT;
  h.e_type = ET_DYN;
  h.e_machine = EM_X86_64;
  h.e_version = EV_CURRENT;
  h.e_ehsize = sizeof(Elf64_Ehdr);
  h.e_shoff = at;
  h.e_shentsize = sizeof(Elf64_Shdr);
  h.e_shnum = uint16_t(sections.size() + 2);
  // The name table's header comes last. With two sections the indexes are 0 for null, 1 and 2 for
  // the sections and 3 for the names, four headers in all.
  h.e_shstrndx = uint16_t(sections.size() + 1);

  std::string out(reinterpret_cast<const char*>(&h), sizeof h);
  out += body;
  // Value-initialised, so entry 0 stays the all-zero null header that ELF requires; section i
  // therefore goes to entry i + 1.
  std::vector<Elf64_Shdr> headers(sections.size() + 2);
  for (size_t i = 0; i < sections.size(); ++i) {
    Elf64_Shdr& s = headers[i + 1];
    s.sh_name = nameOffsets[i];
    s.sh_type = SHT_PROGBITS;
    s.sh_flags = SHF_ALLOC;
    s.sh_offset = offsets[i];
    s.sh_size = sections[i].bytes.size();
    s.sh_addralign = 1;
  }
  Elf64_Shdr& t = headers.back();
  t.sh_name = shstrtabName;
  t.sh_type = SHT_STRTAB;
  t.sh_offset = namesOffset;
  t.sh_size = names.size();
  t.sh_addralign = 1;
  out.append(reinterpret_cast<const char*>(headers.data()), headers.size() * sizeof(Elf64_Shdr));
  WriteBytes(file, out);
}

void WriteInf(const fs::path& file, const std::u16string& firstLine, InfEncoding encoding,
              const std::u16string& model) {
  const std::u16string text = firstLine + u"\r\n[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\n" +
                              u"[Manufacturer]\r\n\"Velmora\"=Velmora,NTamd64\r\n[Velmora.NTamd64]\r\n\"" + model +
                              u"\" = QVR800_DRIVER\r\n";
  std::string bytes;
  switch (encoding) {
    case InfEncoding::kUtf16Bom:
      bytes = "\xFF\xFE";
      // Low byte first, to agree with the FF FE mark whatever the host's byte order.
      for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
      }
      break;
    case InfEncoding::kUtf8Bom: bytes = "\xEF\xBB\xBF" + qv::platform::Utf16ToUtf8(text); break;
    case InfEncoding::kAnsi: bytes = qv::platform::Utf16ToAnsi(text); break;
  }
  WriteBytes(file, bytes);
}

void WritePackage(const fs::path& dir, const PackageOptions& o) {
  // Made even when both module files are switched off. A file switched off is just not written; an
  // older copy in dir stays.
  fs::create_directories(dir / "FPort");
  if (o.monitor) WriteModuleFile(dir / "FPort" / "QVR800Fportmon.dll", o.monitorFile);
  if (o.ui) WriteModuleFile(dir / "FPort" / "QVR800Fportui.dll", o.uiFile);
  if (o.inf) WriteInf(dir / "QVR800.inf", u"; QVR800.inf", o.infEncoding);
}

}  // namespace qvtest::installer
