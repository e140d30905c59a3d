#!/usr/bin/env python3
"""Orbisend installed into a temporary prefix, run from there by a user who never ran it.

`cmake --install` into a fresh prefix; then, with HOME and every XDG folder temporary: both
programs start from the prefix and find their bundle there (not in the source tree), the window
plays the selection sound from the installed bundle (on a null sink when pulseaudio is here),
the desktop entry and the AppStream metadata validate, and the folders follow the desktop's
layout, a chosen pictures folder, or --home.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from processes import png  # noqa: E402

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)


def paths(cli, environment, *options):
    output = subprocess.run([cli, *options, "paths"], env=environment, capture_output=True, text=True,
                            timeout=60)
    if output.returncode != 0:
        return {}
    return dict(line.split("\t", 1) for line in output.stdout.splitlines())


def user_environment(work):
    environment = {key: value for key, value in os.environ.items()
                   if not key.startswith("XDG_") and key != "ORBISEND_RESOURCES"}
    environment.update(HOME=os.path.join(work, "home"), XDG_CONFIG_HOME=os.path.join(work, "config"),
                       XDG_DATA_HOME=os.path.join(work, "data"), XDG_CACHE_HOME=os.path.join(work, "cache"),
                       XDG_RUNTIME_DIR=os.path.join(work, "runtime"), QT_QPA_PLATFORM="offscreen")
    for key in ("HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"):
        os.makedirs(environment[key], mode=0o700, exist_ok=True)
    return environment


def start_null_sink(work, environment):
    server = shutil.which("pulseaudio")
    if server is None:
        return None
    runtime = os.path.join(work, "pulse")
    os.makedirs(runtime)
    socket = os.path.join(runtime, "native")
    sound_environment = dict(environment, PULSE_RUNTIME_PATH=runtime, HOME=runtime)
    process = subprocess.Popen([server, "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
                                "--disable-shm=yes",
                                "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                                "--load=module-null-sink"], env=sound_environment,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if os.path.exists(socket):
            environment["PULSE_SERVER"] = "unix:" + socket
            return process
        time.sleep(0.1)
    process.kill()
    return None


def window_selects_a_photo(window, environment, work):
    """Opens the saved photos and taps the photo: the selection sound plays."""
    script = os.path.join(work, "select.script")
    with open(script, "w") as text:
        text.write("timeout 30\ntap Saved Photos (1)\ntap photo.png\nsleep 1.5\nquit 0\n")
    run = subprocess.run([window, "--offscreen", "--script", script], env=environment, capture_output=True,
                         text=True, timeout=120)
    if run.returncode != 0:
        print(run.stdout + run.stderr)
    return run.returncode, [line for line in run.stderr.splitlines() if line.startswith("sound:")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--cmake", default="cmake")
    arguments = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="orbisend-install-") as work:
        prefix = os.path.join(work, "prefix")
        installed = subprocess.run([arguments.cmake, "--install", arguments.build, "--prefix", prefix],
                                   capture_output=True, text=True)
        check(installed.returncode == 0, "cmake --install into a temporary prefix")
        if installed.returncode != 0:
            print(installed.stdout + installed.stderr)
            return 1
        cli = os.path.join(prefix, "bin", "orbisend-cli")
        window = os.path.join(prefix, "bin", "orbisend")
        bundle = os.path.join(prefix, "share", "orbisend")
        desktop = os.path.join(prefix, "share", "applications", "org.orbisend.Orbisend.desktop")
        metainfo = os.path.join(prefix, "share", "metainfo", "org.orbisend.Orbisend.metainfo.xml")
        for path in (cli, window, desktop, metainfo, os.path.join(bundle, "connected.wav"),
                     os.path.join(bundle, "select.mp3"), os.path.join(bundle, "bkg_1.jpg"),
                     os.path.join(bundle, "help", "index.html"),
                     os.path.join(prefix, "share", "icons", "hicolor", "256x256", "apps", "org.orbisend.Orbisend.png"),
                     os.path.join(prefix, "share", "man", "man1", "orbisend-cli.1.gz")):
            check(os.path.isfile(path), "installed " + os.path.relpath(path, prefix))
        check(not os.path.exists(os.path.join(bundle, "icons")), "the icons are not in the bundle twice")
        # No placeholder host and no address of another platform's store in anything installed,
        # the programs included.
        placeholders = []
        for folder, _, names in os.walk(prefix):
            for name in names:
                with open(os.path.join(folder, name), "rb") as content:
                    data = content.read()
                placeholders += ["%s: %s" % (os.path.relpath(os.path.join(folder, name), prefix), text.decode())
                                 for text in (b".example", b"itms-apps") if text in data]
        check(not placeholders, "no placeholder host or store scheme in the installed files: %s" % placeholders)

        validate = shutil.which("desktop-file-validate")
        if validate:
            run = subprocess.run([validate, desktop], capture_output=True, text=True)
            check(run.returncode == 0 and not run.stdout.strip(), "desktop-file-validate: " + run.stdout.strip())
        appstream = shutil.which("appstreamcli")
        if appstream:
            run = subprocess.run([appstream, "validate", "--no-net", metainfo], capture_output=True, text=True)
            check(run.returncode == 0, "appstreamcli validate")
        with open(desktop) as entry:
            text = entry.read()
        for line in ("Exec=orbisend %F", "Icon=org.orbisend.Orbisend"):
            check(line in text, "the desktop entry has " + line)
        for kind in ("image/jpeg", "image/png", "video/mp4", "video/quicktime", "text/vcard"):
            check(kind + ";" in text, "the desktop entry opens " + kind)

        environment = user_environment(work)
        home = environment["HOME"]
        check(subprocess.run([cli, "--help"], env=environment, capture_output=True).returncode == 0,
              "orbisend-cli --help")

        # The desktop's layout, then each way of choosing the pictures folder.
        with open(os.path.join(environment["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as dirs:
            dirs.write('XDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_PICTURES_DIR="$HOME/Bilder"\n')
        layout = paths(cli, environment)
        check(layout.get("resources") == bundle, "the bundle is found beside the installed program")
        # The strings tables come with the bundle: the installed program speaks the session's language.
        for language in ("de", "fr", "ar"):
            check(os.path.isfile(os.path.join(bundle, "strings", language + ".strings")), "the %s table" % language)
        german = dict(environment, LANG="de_DE.UTF-8")
        german.pop("LANGUAGE", None)
        german.pop("LC_ALL", None)
        german.pop("LC_MESSAGES", None)
        spoken = subprocess.run([cli, "frobnicate"], env=german, capture_output=True, text=True)
        check("unbekannter Befehl" in spoken.stderr, "the installed orbisend-cli speaks German")
        cases = [
            ("the user's Pictures folder", [], "pictures", os.path.join(home, "Bilder")),
            ("settings in the XDG config folder", [], "settings",
             os.path.join(environment["XDG_CONFIG_HOME"], "orbisend", "orbisend.plist")),
            ("the Library in the XDG data folder", [], "library",
             os.path.join(environment["XDG_DATA_HOME"], "orbisend", "Library")),
            ("the documents in the XDG data folder", [], "documents",
             os.path.join(environment["XDG_DATA_HOME"], "orbisend", "Documents")),
            ("the shared thumbnails in the XDG cache folder", [], "shared-thumbnails",
             os.path.join(environment["XDG_CACHE_HOME"], "thumbnails")),
            ("--pictures chooses the folder", ["--pictures", os.path.join(work, "elsewhere")], "pictures",
             os.path.join(work, "elsewhere")),
            ("--home keeps everything under it", ["--home", os.path.join(work, "side")], "pictures",
             os.path.join(work, "side", "Pictures")),
            ("--home keeps the settings under it", ["--home", os.path.join(work, "side")], "settings",
             os.path.join(work, "side", "Library", "Preferences", "orbisend.plist")),
        ]
        for name, options, key, expected in cases:
            found = paths(cli, environment, *options).get(key)
            check(found == expected, "%s (%s)" % (name, found))
        subprocess.run([cli, "settings", "set", "PicturesFolderKey", "~/Chosen"], env=environment,
                       capture_output=True, check=False)
        check(paths(cli, environment).get("pictures") == os.path.join(home, "Chosen"),
              "the setting chooses the folder")
        subprocess.run([cli, "settings", "set", "PicturesFolderKey", ""], env=environment, capture_output=True)
        check(paths(cli, environment).get("pictures") == os.path.join(home, "Bilder"),
              "an empty setting is the user's Pictures again")
        check(not os.path.exists(os.path.join(home, ".local")) and not os.path.exists(os.path.join(home, ".config")),
              "nothing is written outside the XDG folders")

        # The window from the prefix, on the user's Pictures: the photo shows, and the sound of
        # its selection comes from the installed bundle.
        png(os.path.join(home, "Bilder", "photo.png"), 64, 48, 3)
        silent = dict(environment, PULSE_SERVER="unix:" + os.path.join(work, "no-such-server"))
        code, sounds = window_selects_a_photo(window, silent, work)
        check(code == 0, "the window selects a photo of the user's Pictures")
        check(any(os.path.join(bundle, "select.mp3") in line for line in sounds),
              "without a sound server the installed sound is the one it would play: %s" % " ".join(sounds))
        server = start_null_sink(work, environment)
        if server is None:
            print("skip  pulseaudio is not installed: no null sink")
        else:
            try:
                code, sounds = window_selects_a_photo(window, environment, work)
                check(code == 0 and not sounds, "the selection sound plays on the null sink: %s" % " ".join(sounds))
            finally:
                server.kill()
                server.wait()
        # "Open with Orbisend": a photo goes to the import, a vCard into the address book (the
        # import would delete it).
        card = os.path.join(work, "people.vcf")
        with open(card, "w") as text:
            text.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nFN:Jane Doe\r\nEND:VCARD\r\n")
        opened = subprocess.run([window, "--offscreen", "--screenshot", os.path.join(work, "opened.png"), "--after", "1",
                                 card, os.path.join(home, "Bilder", "photo.png")], env=environment,
                                capture_output=True, text=True, timeout=120)
        check(opened.returncode == 0 and "added 1 contacts" in opened.stdout, "an opened vCard is added to the contacts")
        contacts = subprocess.run([cli, "contacts", "list"], env=environment, capture_output=True, text=True)
        check("Jane Doe" in contacts.stdout, "the contact is in the address book")
        documents = os.path.join(environment["XDG_DATA_HOME"], "orbisend", "Documents")
        check(os.path.isfile(os.path.join(documents, "photo.png")) and not os.path.exists(os.path.join(documents, "people.vcf")),
              "the opened photo waits in the documents folder for the import")
        thumbnails = os.path.join(environment["XDG_CACHE_HOME"], "thumbnails", "large")
        check(os.path.isdir(thumbnails) and len(os.listdir(thumbnails)) == 1,
              "the photo's thumbnail went into the shared cache")

    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
