# Writes a Maven-layout repository holding one artifact: the jar, its POM, the sources and
# javadoc jars, each with the .md5, .sha1, .sha256 and .sha512 files Maven and Gradle check, and
# the artifact's maven-metadata.xml, so that `mvn -o -Dmaven.repo.local=<repository>` or a
# `file:` repository takes it as it is.
#   cmake -DREPOSITORY=<folder> -DGROUP=<groupId> -DARTIFACT=<artifactId> -DVERSION=<version>
#         -DJAR=<jar> -DPOM=<pom> -DSOURCES=<jar> -DJAVADOC=<jar> -P write_repository.cmake
string(REPLACE "." "/" group_path "${GROUP}")
set(artifact_dir "${REPOSITORY}/${group_path}/${ARTIFACT}")
set(version_dir "${artifact_dir}/${VERSION}")
file(REMOVE_RECURSE "${artifact_dir}")
file(MAKE_DIRECTORY "${version_dir}")

# Copies FILE to NAME in FOLDER with its checksum files (the bare hexadecimal digest, as Maven
# writes it).
function(qiv_publish file folder name)
  file(COPY_FILE "${file}" "${folder}/${name}")
  foreach(algorithm MD5 SHA1 SHA256 SHA512)
    file(${algorithm} "${folder}/${name}" digest)
    string(TOLOWER "${algorithm}" extension)
    file(WRITE "${folder}/${name}.${extension}" "${digest}")
  endforeach()
endfunction()

set(base "${ARTIFACT}-${VERSION}")
qiv_publish("${JAR}" "${version_dir}" "${base}.jar")
qiv_publish("${POM}" "${version_dir}" "${base}.pom")
qiv_publish("${SOURCES}" "${version_dir}" "${base}-sources.jar")
qiv_publish("${JAVADOC}" "${version_dir}" "${base}-javadoc.jar")

set(metadata "${REPOSITORY}/metadata.xml")
# (string(TIMESTAMP) takes SOURCE_DATE_EPOCH when it is set, for a reproducible build.)
string(TIMESTAMP updated "%Y%m%d%H%M%S" UTC)
file(WRITE "${metadata}" "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<metadata>
  <groupId>${GROUP}</groupId>
  <artifactId>${ARTIFACT}</artifactId>
  <versioning>
    <latest>${VERSION}</latest>
    <release>${VERSION}</release>
    <versions>
      <version>${VERSION}</version>
    </versions>
    <lastUpdated>${updated}</lastUpdated>
  </versioning>
</metadata>
")
qiv_publish("${metadata}" "${artifact_dir}" "maven-metadata.xml")
file(REMOVE "${metadata}")
