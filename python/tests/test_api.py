"""import tarvoss against tarvoss-cli: the same bytes, the same records, the same refusals."""

import os
import sys
import threading

import numpy
import pytest

import tarvoss
from conftest import (convert, make_recording, report_of, run_cli, speech_like, wave_data,
                      write_wave)

# Every key of a file's record but the time it took.
def comparable(record):
    return {key: value for key, value in record.items()
            if key not in ("seconds_taken", "input", "output", "settings")}


@pytest.fixture(scope="module")
def recordings(tmp_path_factory):
    """One recording in each form the comparisons use."""
    folder = tmp_path_factory.mktemp("recordings")
    stereo = make_recording(folder / "stereo.wav", seconds=4)
    return {
        "int16_stereo": stereo,
        "int16_mono": make_recording(folder / "mono.wav", seconds=4, channels=1, seed=2),
        "pcm24": convert(stereo, folder / "pcm24.wav", "24"),
        "float": convert(stereo, folder / "float.wav", "float"),
        "flac": convert(stereo, folder / "stereo.flac"),
    }


SETTINGS = {
    "defaults": {},
    "curve2_threshold10": {"curve": 2, "change_threshold": 10},
    "speech": {"preset": "speech"},
    "window_as_time": {"sample_window": "50ms", "samples_between_switches": "20ms"},
    "measured": {"measure": True},
    "speech_target": {"preset": "speech", "target": -16},
}


def cli_arguments(settings):
    arguments = []
    for name, value in settings.items():
        option = "--" + name.replace("_", "-")
        arguments += [option] if value is True else [f"{option}={value}"]
    return arguments


@pytest.mark.parametrize("form", ["int16_stereo", "int16_mono", "pcm24", "float", "flac"])
@pytest.mark.parametrize("settings", list(SETTINGS.values()), ids=list(SETTINGS))
def test_level_writes_the_bytes_and_record_of_the_command_line(recordings, tmp_path, form,
                                                               settings):
    source = recordings[form]
    extension = os.path.splitext(source)[1]
    ours = str(tmp_path / ("ours" + extension))
    theirs = str(tmp_path / ("theirs" + extension))
    record = tarvoss.level(source, ours, **settings)
    report, done = report_of("level", source, theirs, "-q", *cli_arguments(settings))
    assert done.returncode == 0, done.stderr
    with open(ours, "rb") as mine, open(theirs, "rb") as reference:
        assert mine.read() == reference.read()
    assert comparable(record) == comparable(report["files"][0])
    assert record["input"] == source and record["output"] == ours
    assert record["settings"] == report["settings"]
    assert not [name for name in os.listdir(tmp_path) if ".partial-" in name]


ARRAYS = {
    "int16_mono_flat": (numpy.int16, 1, False),
    "int16_mono_column": (numpy.int16, 1, True),
    "int16_stereo": (numpy.int16, 2, True),
    "int32_stereo": (numpy.int32, 2, True),
    "float32_stereo": (numpy.float32, 2, True),
    "float64_mono": (numpy.float64, 1, True),
}
ARRAY_SETTINGS = {
    "defaults": {},
    "curve2_delay": {"curve": 2, "put_get_delay": 100},
    "speech": {"preset": "speech"},
    "measured": {"measure": True},
    "target": {"target": -20},
}


@pytest.mark.parametrize("shape", list(ARRAYS.values()), ids=list(ARRAYS))
@pytest.mark.parametrize("settings", list(ARRAY_SETTINGS.values()), ids=list(ARRAY_SETTINGS))
def test_level_array_gives_the_samples_the_command_line_writes(tmp_path, shape, settings):
    dtype, channels, two_dimensional = shape
    samples = speech_like(48000 * 3, channels, dtype)
    if not two_dimensional:
        samples = samples[:, 0]
    source = write_wave(tmp_path / "in.wav", samples, 48000)
    report, done = report_of("level", source, tmp_path / "out.wav", "-q",
                             *cli_arguments(settings))
    assert done.returncode == 0, done.stderr
    expected = numpy.frombuffer(wave_data(tmp_path / "out.wav"), dtype=dtype)

    levelled, record = tarvoss.level_array(samples, 48000, **settings)
    assert levelled.dtype == samples.dtype and levelled.shape == samples.shape
    assert numpy.array_equal(levelled.reshape(-1), expected)
    assert not numpy.array_equal(levelled, samples)
    assert comparable(record) == comparable(report["files"][0])
    assert record["input"] is None and record["output"] is None

    # In place, and from an array that is not C-contiguous.
    in_place = samples.copy()
    tarvoss.level_array(in_place, 48000, out=in_place, **settings)
    assert numpy.array_equal(in_place, levelled)
    if samples.ndim == 2:
        strided = numpy.asfortranarray(samples)
        assert numpy.array_equal(tarvoss.level_array(strided, 48000, **settings)[0], levelled)


REFUSED_ARRAYS = {
    "uint8": (numpy.zeros((100, 2), numpy.uint8), 8000, TypeError),
    "int64": (numpy.zeros((100, 2), numpy.int64), 8000, TypeError),
    "float16": (numpy.zeros(100, numpy.float16), 8000, TypeError),
    "big_endian_int16": (numpy.zeros(100, ">i2"), 8000, TypeError),
    "list": ([0, 1, 2], 8000, TypeError),
    "three_channels": (numpy.zeros((100, 3), numpy.int16), 8000, ValueError),
    "three_dimensions": (numpy.zeros((10, 2, 2), numpy.int16), 8000, ValueError),
    "rate_zero": (numpy.zeros(100, numpy.int16), 0, ValueError),
    "rate_negative": (numpy.zeros(100, numpy.int16), -44100, ValueError),
    "rate_float": (numpy.zeros(100, numpy.int16), 44100.0, ValueError),
    "rate_bool": (numpy.zeros(100, numpy.int16), True, ValueError),
    "rate_too_large": (numpy.zeros(100, numpy.int16), 2**32, ValueError),
}


@pytest.mark.parametrize("case", list(REFUSED_ARRAYS.values()), ids=list(REFUSED_ARRAYS))
def test_level_array_refuses_what_it_cannot_level(case):
    samples, rate, error = case
    with pytest.raises(error):
        tarvoss.level_array(samples, rate)


REFUSED_SETTINGS = {
    "unknown": ({"curv": 2}, "unknown setting 'curv'; did you mean 'curve'?"),
    "curve_out_of_range": ({"curve": 5}, None),
    "threshold_out_of_range": ({"change_threshold": 101}, None),
    "window_too_large": ({"sample_window": 40000}, None),
    "bad_time": ({"sample_window": "50 parsecs"}, None),
    "bad_preset": ({"preset": "music"}, None),
    "target_out_of_range": ({"target": 3}, None),
    "linear_with_curve": ({"linear": 3, "curve": 2}, None),
    "pause_past_the_lookahead": ({"preset": "speech", "pause": 3000, "lookahead": 1000}, None),
    "switch_with_value": ({"measure": 1}, "setting 'measure' is True or False, not 1"),
    "value_as_flag": ({"curve": True}, "setting 'curve' needs a value, not True"),
}


@pytest.mark.parametrize("case", list(REFUSED_SETTINGS.values()), ids=list(REFUSED_SETTINGS))
def test_settings_are_refused_with_the_command_lines_messages(recordings, tmp_path, case):
    settings, own_message = case
    with pytest.raises(tarvoss.SettingsError) as refused:
        tarvoss.level(recordings["int16_stereo"], tmp_path / "out.wav", **settings)
    assert isinstance(refused.value, ValueError)
    if own_message is None:
        done = run_cli("level", recordings["int16_stereo"], tmp_path / "cli.wav",
                       *cli_arguments(settings), check=False)
        assert done.returncode == 2
        assert done.stderr.splitlines()[0] == f"tarvoss-cli: {refused.value}"
    else:
        assert str(refused.value) == own_message
    with pytest.raises(tarvoss.SettingsError):
        tarvoss.level_array(numpy.zeros((100, 2), numpy.int16), 8000, **settings)
    assert not os.path.exists(tmp_path / "out.wav")


def test_a_time_the_engine_refuses_at_the_files_rate_is_a_settings_error(recordings, tmp_path):
    # 1 s is 44100 frames at this file's rate: more than the ring holds.
    with pytest.raises(tarvoss.SettingsError, match="--sample-window"):
        tarvoss.level(recordings["int16_stereo"], tmp_path / "out.wav", sample_window="1s")
    with pytest.raises(tarvoss.SettingsError, match="--sample-window"):
        tarvoss.level_array(numpy.zeros((100, 2), numpy.int16), 44100, sample_window="1s")


def test_level_array_refuses_the_settings_of_files():
    with pytest.raises(tarvoss.SettingsError, match="bits"):
        tarvoss.level_array(numpy.zeros((100, 2), numpy.int16), 8000, bits="24")


def test_files_that_cannot_be_levelled_raise_the_command_lines_message(tmp_path):
    text = tmp_path / "notes.wav"
    text.write_text("these are notes, not sound\n")
    missing = tmp_path / "missing.wav"
    for source in (text, missing):
        with pytest.raises(tarvoss.LevelError) as failed:
            tarvoss.level(source, tmp_path / "out.wav")
        done = run_cli("level", source, tmp_path / "cli.wav", check=False)
        assert done.returncode == 1
        printed = [line.removeprefix("tarvoss-cli: ") for line in done.stderr.splitlines()]
        assert failed.value.message.splitlines() == printed
        assert failed.value.input == str(source)
        assert isinstance(failed.value, RuntimeError)
    assert not os.path.exists(tmp_path / "out.wav")


def test_an_existing_output_is_replaced_only_when_forced(recordings, tmp_path):
    output = tmp_path / "out.wav"
    output.write_bytes(b"keep me")
    with pytest.raises(FileExistsError):
        tarvoss.level(recordings["int16_mono"], output)
    assert output.read_bytes() == b"keep me"
    assert tarvoss.level(recordings["int16_mono"], output, force=True)["status"] == "levelled"
    assert output.read_bytes() != b"keep me"


def test_an_output_that_names_its_input_is_refused(recordings, tmp_path):
    copy = tmp_path / "copy.wav"
    copy.write_bytes(open(recordings["int16_mono"], "rb").read())
    with pytest.raises(tarvoss.PlanError):
        tarvoss.level(copy, copy, force=True)
    assert copy.read_bytes() == open(recordings["int16_mono"], "rb").read()


def test_names_that_are_not_utf8_are_levelled_under_their_own_bytes(recordings, tmp_path):
    # A Latin-1 name from an old archive, as os.listdir gives it (surrogate escapes) and as bytes.
    folder = os.fsencode(tmp_path)
    source = os.path.join(folder, b"caf\xe9.wav")
    with open(source, "wb") as copy:
        copy.write(open(recordings["int16_mono"], "rb").read())
    listed = os.path.join(os.fsdecode(folder), os.listdir(os.fsdecode(folder))[0])
    for given, output in ((listed, "from-str.wav"), (source, "from-bytes.wav")):
        assert tarvoss.level(given, tmp_path / output)["status"] == "levelled"
        assert tarvoss.analyze(given)["frames"] is not None
    run_cli("level", recordings["int16_mono"], tmp_path / "cli.wav")
    assert (tmp_path / "from-bytes.wav").read_bytes() == (tmp_path / "cli.wav").read_bytes()
    planned = tarvoss.plan([source], tmp_path / "out")
    assert [os.fsencode(file.input) for file in planned] == [source]
    assert os.path.exists(planned[0].input)


def test_a_name_holding_a_nul_byte_is_a_value_error(recordings, tmp_path):
    for call in (lambda: tarvoss.level(recordings["int16_mono"], str(tmp_path / "a\0b.wav")),
                 lambda: tarvoss.analyze(recordings["int16_mono"] + "\0"),
                 lambda: tarvoss.plan([recordings["int16_mono"]], tmp_path, suffix="-\0")):
        with pytest.raises(ValueError, match="NUL byte"):
            call()
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("settings", [{}, {"curve": 1, "sample_window": 4000}],
                         ids=["defaults", "curve1_window4000"])
def test_analyze_gives_the_figures_of_analyze_json(recordings, settings):
    source = recordings["int16_stereo"]
    record = tarvoss.analyze(source, **settings)
    done = run_cli("analyze", source, "--json", *cli_arguments(settings))
    import json
    expected = json.loads(done.stdout)["files"][0]
    assert comparable(record) == comparable(expected)
    assert record["loudness"]["before"]["integrated_lufs"] is not None
    with pytest.raises(tarvoss.SettingsError, match="analyze"):
        tarvoss.analyze(source, preset="speech")


def test_plan_names_the_outputs_and_refusals_of_the_command_line(tmp_path):
    tree = tmp_path / "tree"
    (tree / "week1").mkdir(parents=True)
    (tree / "week2").mkdir()
    for name in ("week1/a.wav", "week1/b.flac", "week2/a.wav", "week2/c.wav"):
        (tree / name).write_bytes(b"RIFF")
    out = tmp_path / "out"
    (out / "week2").mkdir(parents=True)
    (out / "week2" / "c.wav").write_bytes(b"old")
    (tree / "week2" / "missing.wav").symlink_to(tmp_path / "nowhere.wav")
    for force in (False, True):
        planned = tarvoss.plan([tree], out, recursive=True, force=force)
        flags = ["-f"] if force else []
        done = run_cli("level", "-r", tree, "-o", out, "-n", *flags, check=False)
        assert planned.dry_run_lines == done.stdout.splitlines()
        actions = {os.path.relpath(file.input, tree): file.action for file in planned}
        assert actions["week2/c.wav"] == ("replace" if force else "skip")
        assert actions["week1/a.wav"] == "level"
        assert planned.makes_folders
    # Two inputs of one name into one folder collide; refused as the command line refuses.
    with pytest.raises(tarvoss.PlanError) as refused:
        tarvoss.plan([tree / "week1" / "a.wav", tree / "week2" / "a.wav"], out)
    done = run_cli("level", tree / "week1" / "a.wav", tree / "week2" / "a.wav", "-o", out,
                   check=False)
    assert done.returncode == 2
    assert f"tarvoss-cli: {str(refused.value).splitlines()[0]}" == done.stderr.splitlines()[0]


def test_levelling_runs_while_other_threads_hold_the_interpreter(recordings, tmp_path):
    """The GIL is released: files levelled on several threads at once give the same bytes as
    one after another."""
    source = recordings["int16_stereo"]
    tarvoss.level(source, tmp_path / "alone.wav")
    alone = (tmp_path / "alone.wav").read_bytes()
    samples = speech_like(44100 * 4, 2, numpy.int16)
    expected = tarvoss.level_array(samples, 44100)[0]
    errors = []

    def work(index):
        try:
            tarvoss.level(source, tmp_path / f"t{index}.wav")
            assert (tmp_path / f"t{index}.wav").read_bytes() == alone
            assert numpy.array_equal(tarvoss.level_array(samples, 44100)[0], expected)
        except BaseException as error:  # noqa: BLE001 - told by the main thread
            errors.append(error)

    threads = [threading.Thread(target=work, args=(index,)) for index in range(6)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not errors


@pytest.mark.parametrize("call", ["level", "level_array"])
def test_the_interpreter_runs_other_threads_while_a_file_is_levelled(recordings, tmp_path,
                                                                     call):
    """With thread switches only where the GIL is given up, the main thread runs while the
    other is inside the call only when the call gives the GIL up."""
    samples = speech_like(44100 * 20, 2, numpy.int16)
    state = {"done": False}

    def work():
        if call == "level":
            tarvoss.level(recordings["int16_stereo"], tmp_path / "out.wav", preset="speech",
                          measure=True)
        else:
            tarvoss.level_array(samples, 44100, preset="speech", measure=True)
        state["done"] = True

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    try:
        thread = threading.Thread(target=work)
        thread.start()
        ran_while_inside = not state["done"]
        thread.join()
    finally:
        sys.setswitchinterval(interval)
    assert ran_while_inside and state["done"]


def test_check_settings_gives_the_reports_settings():
    settings = tarvoss.check_settings(preset="speech", sample_window="50ms", noise_gate="off")
    assert settings["sample_window"] == "50ms"
    assert settings["speech"]["noise_gate_db"] is None
    assert settings["speech"]["pause_ms"] == 400
    assert tarvoss.check_settings()["curve"] == 4
    assert tarvoss.__version__ == run_cli("--version").stdout.split()[-1]
