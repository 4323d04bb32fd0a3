def test_program_exists(quillcmd):
    import os
    assert os.path.getsize(quillcmd) > 0
